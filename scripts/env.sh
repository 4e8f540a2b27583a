# Sourced by the run and test scripts: the environment the client and the
# web engine need on this machine.
# The web engine refuses to start as root with its sandbox on; scripts (never
# the program) switch the sandbox off when they run as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# A private runtime folder, as a desktop session would give.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d /tmp/pinewick-runtime.XXXXXX)"
  export XDG_RUNTIME_DIR
fi
chmod 700 "$XDG_RUNTIME_DIR"
