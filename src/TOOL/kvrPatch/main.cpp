// kvrPatch.exe: applies one patch or service pack to an installed product.
#include <windows.h>

#include <string>

#include "Run.h"
#include "platform/Win32Mitigations.h"
#include "platform/Win32Platform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // First, before anything makes Windows load a DLL for the tool: the program
  // runs elevated, often from a folder that ordinary users can write.
  const kvr::win32::Mitigations mitigations = kvr::win32::ApplyMitigations();

  // The command line is taken from the process itself, with the start-up
  // code's rule, so the result does not depend on the C runtime in use.
  kvr::win32::Win32Platform windows(instance);
  const std::string notes = kvr::win32::DescribeMitigations(mitigations);
  return kvr::Run(kvr::CommandLineTail(GetCommandLineA()), windows.platform, notes.c_str());
}
