# Sourced by the run and test scripts: the environment the client and the
# web engine need on this machine.
# The web engine refuses to start as root with its sandbox on; scripts (never
# the program) switch the sandbox off when they run as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# A private runtime folder, as a desktop session would give: one per user,
# made once and kept.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
  XDG_RUNTIME_DIR="/tmp/pinewick-runtime-$(id -u)"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR" 2>/dev/null || true
  if [ ! -O "$XDG_RUNTIME_DIR" ]; then  # someone else's: take a fresh one
    XDG_RUNTIME_DIR="$(mktemp -d /tmp/pinewick-runtime-$(id -u).XXXXXX)"
  fi
  export XDG_RUNTIME_DIR
fi
chmod 700 "$XDG_RUNTIME_DIR"
# The client runs only from a folder that no one but its owner (or root) can
# change: the build and the tests' copies of the client are made so, also
# where the user's own umask would let the group write.
umask 022
