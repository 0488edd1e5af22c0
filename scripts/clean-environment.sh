# Sourced by the build and test scripts: the environment everything they run
# sees, the same whatever the caller's was.

# A UTF-8 locale: Wine maps file names through it, and the tests use names
# beyond ASCII. Debian always has C.UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE

# The system's own programs (with sbin, which dpkg needs when run as root).
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# HOME holds the Windows libraries' cache; a bare environment may lack it.
if [[ -z "${HOME:-}" ]]; then
  HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
fi
export HOME

# No test reaches the caller's desktop: every Linux test process starts an X
# server of its own, and the Windows tests run under xvfb-run.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
