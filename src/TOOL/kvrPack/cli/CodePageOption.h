// --codepage N of build and check: the ANSI code page of the PCs a patch is
// for, which its names that are not ASCII are stored in.
#pragma once

#include <optional>
#include <string>

namespace kvr::pack {

// The code page `value` names (0 when the option is not given); nullopt with
// `error` set when it is not one names may be stored in (932 or 1252).
std::optional<int> NameCodePageOption(const std::optional<std::string>& value, std::string& error);

}  // namespace kvr::pack
