# shellcheck shell=bash
# How the project's scripts report: one heading per step, saying how long it
# usually takes, and a long command's output kept in a log that is shown only
# when the command fails. Sourced, not run.

# Each heading first tells how long the step before it took, when that was long.
step() {
  if [[ -n "${STEP_STARTED:-}" ]] && ((SECONDS - STEP_STARTED >= 10)); then
    printf '   (took %d s)\n' $((SECONDS - STEP_STARTED))
  fi
  STEP_STARTED=$SECONDS
  printf '\n== %s\n' "$*"
}

# quietly LOG COMMAND...: runs COMMAND with its output in LOG; on failure
# prints the end of LOG and fails.
quietly() {
  local log=$1
  shift
  mkdir -p "$(dirname "$log")"
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "failed: $* (whole output: $log)" >&2
    return 1
  fi
}
