#!/usr/bin/env bash
# Builds the static mingw-w64 (x86_64, POSIX threads) libraries the Windows
# build links against, into PREFIX. Debian 12, run as root.
#
#   windows/build-deps.sh PREFIX
#
# Sources and build trees go to $WINCACHE_WORK (default /work/wincache/work).
# Each finished step leaves PREFIX/.stamps/<step>; delete it to redo the step.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
mkdir -p "$1"
PREFIX=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=${WINCACHE_WORK:-/work/wincache/work}
JOBS=${JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32
STAMPS=$PREFIX/.stamps
TIMES=$PREFIX/build-times.txt
mkdir -p "$WORK/src" "$WORK/build" "$STAMPS"

export DEBIAN_FRONTEND=noninteractive
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix
export AR=$HOST-ar RANLIB=$HOST-ranlib RC=$HOST-windres

log() { printf '\n=== %s\n' "$*"; }

# CPU seconds (user+sys) used so far by this shell's finished children.
# `times` must run in this shell, not in a $(...) subshell.
child_cpu() {
    awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/)
                   printf "%.0f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$WORK/.times"
}

# run_step NAME FUNCTION: skip when stamped, otherwise run and record its
# wall time and the CPU time of its processes.
# The stamp holds a hash of the step's code, so a changed step (say, one
# more wx feature) is redone; an empty stamp counts as done.
run_step() {
    local name=$1 fn=$2 t0 c0 key old
    key=$(declare -f "$fn" | md5sum | cut -d' ' -f1)
    if [ -e "$STAMPS/$name" ]; then
        old=$(cat "$STAMPS/$name")
        if [ -z "$old" ] || [ "$old" = "$key" ]; then
            log "$name: done already ($STAMPS/$name)"
            return
        fi
        log "$name: its build step changed; redoing it"
    fi
    log "$name: start (jobs=$JOBS)"
    t0=$(date +%s); times >"$WORK/.times"; c0=$(child_cpu)
    "$fn"
    times >"$WORK/.times"
    local secs=$(( $(date +%s) - t0 )) cpu=$(( $(child_cpu) - c0 ))
    printf '%-10s %5ss wall %6ss cpu  nproc=%s jobs=%s  %s\n' \
        "$name" "$secs" "$cpu" "$(nproc)" "$JOBS" "$(date -Is)" >>"$TIMES"
    echo "$key" >"$STAMPS/$name"
    log "$name: finished in ${secs}s (cpu ${cpu}s)"
}

# The mirror apt already uses for SUITE (deb822 .sources or one-line lists);
# stops the build when apt's configuration names none. Machines reach
# packages only through their own configured mirror.
mirror_for() {
    local suite=$1 uri
    uri=$(awk -v s="$suite" '
        BEGIN { RS=""; FS="\n" }
        {
            types=""; uris=""; suites=""
            for (i = 1; i <= NF; i++) {
                if ($i ~ /^Types:/)  types=$i
                if ($i ~ /^URIs:/)   { uris=$i; sub(/^URIs:[ \t]*/, "", uris); split(uris, u, /[ \t]+/); uris=u[1] }
                if ($i ~ /^Suites:/) suites=" " $i " "
            }
            if (types ~ /deb/ && suites ~ (" " s " ")) { print uris; exit }
        }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    if [ -z "$uri" ]; then
        uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
              awk -v s="$suite" '$1=="deb" { o=2; if ($2 ~ /^\[/) { while ($o !~ /\]$/) o++; o++ }
                                             if ($(o+1)==s) { print $o; exit } }' || true)
    fi
    if [ -z "$uri" ]; then
        echo "No apt source for $suite in /etc/apt/sources.list or /etc/apt/sources.list.d/:" \
             "add this machine's Debian mirror to apt's configuration, then run this again." >&2
        exit 1
    fi
    echo "$uri"
}

step_apt() {
    local main
    main=$(mirror_for bookworm)
    # No bookworm-security here: its source files are not served to these
    # machines (404), and apt-get source would then pick a version it cannot fetch.
    cat >/etc/apt/sources.list.d/bookworm-src.sources <<EOF
# Source packages for the mingw-w64 dependency build (windows/build-deps.sh).
Types: deb-src
URIs: $main
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    apt-get update -q
    apt-get install -y -q --no-install-recommends \
        gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
        binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
        gcc make cmake ninja-build pkg-config dpkg-dev ca-certificates \
        googletest libspdlog-dev libfmt-dev libboost-dev \
        wine wine64 xvfb xauth 7zip
}

# fetch_source PACKAGE: unpack Debian's source package once; prints its folder.
fetch_source() {
    local pkg=$1 dir
    dir=$(find "$WORK/src" -maxdepth 1 -mindepth 1 -type d -name "$pkg-*" | head -n1)
    if [ -z "$dir" ]; then
        (cd "$WORK/src" && apt-get source -q "$pkg" >&2)
        dir=$(find "$WORK/src" -maxdepth 1 -mindepth 1 -type d -name "$pkg-*" | head -n1)
    fi
    [ -n "$dir" ] || { echo "no source for $pkg" >&2; exit 1; }
    echo "$dir"
}

# fresh_build NAME: empty build folder for NAME; prints it.
fresh_build() {
    rm -rf "$WORK/build/$1"
    mkdir -p "$WORK/build/$1"
    echo "$WORK/build/$1"
}

cmake_mingw() {
    cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$HERE/mingw-w64-x86_64.cmake" \
        -DWINDEPS_PREFIX="$PREFIX" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@"
}

step_sources() {
    for pkg in zlib libpng1.6 wxwidgets3.2 libzip fmtlib spdlog; do
        fetch_source "$pkg" >/dev/null
    done
}

# Debian's wxWidgets source has its bundled zlib and libpng removed, so both
# come from Debian's own source packages.
step_zlib() {
    local src b
    src=$(fetch_source zlib); b=$(fresh_build zlib)
    cp -a "$src/." "$b"
    (cd "$b" && CHOST=$HOST ./configure --static --prefix="$PREFIX" &&
        make -j"$JOBS" libz.a && make install)
}

step_libpng() {
    local src b
    src=$(fetch_source libpng1.6); b=$(fresh_build libpng)
    (cd "$b" && "$src/configure" --host=$HOST --prefix="$PREFIX" \
        --disable-shared --enable-static \
        CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" &&
        make -j"$JOBS" install bin_PROGRAMS= check_PROGRAMS=)  # the library only
}

step_wx() {
    # Everything optional starts off; these bring back what the program and
    # wxMSW itself need. Add a feature here when the program starts using one.
    local features=(
        --enable-exceptions --enable-threads
        --enable-file --enable-ffile --enable-streams --enable-log --enable-longlong
        --enable-datetime --enable-stopwatch --enable-timer --enable-base64
        --enable-intl  # without it msw/datetimectrl.cpp does not compile (wx 3.2.2)
        --enable-dynlib --enable-dynamicloader --enable-stdpaths --enable-sysoptions
        --enable-regkey --enable-uxtheme --enable-wxdib --enable-display
        --enable-ole --enable-variant --enable-dataobj  # without OLE wxMSW apps fail to start:
                                                        # "wxOleInitModule initialization failed"
        --enable-image --enable-button --enable-bmpbutton --enable-stattext
        --enable-statbmp --enable-msgdlg --enable-menus --enable-menubar  # wxMSW does not build without
    )
    local src b
    src=$(fetch_source wxwidgets3.2); b=$(fresh_build wx)
    (cd "$b" && "$src/configure" --host=$HOST --build="$(gcc -dumpmachine)" \
        --prefix="$PREFIX" --with-msw --disable-shared --enable-unicode \
        --disable-all-features --disable-tests --without-subdirs \
        --with-zlib=sys --with-libpng=sys \
        --without-libjpeg --without-libtiff --without-expat --without-regex \
        --without-liblzma --without-libcurl --without-opengl --without-nanosvg \
        --disable-html --disable-xrc --disable-aui --disable-propgrid \
        --disable-ribbon --disable-stc --disable-richtext --disable-webview \
        --disable-mediactrl --disable-sockets --disable-protocols \
        --disable-url --disable-webrequest --disable-accessibility --disable-dbghelp \
        --disable-hotkey --disable-metafile \
        "${features[@]}" \
        CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" &&
        make -j"$JOBS" && make install)
}

# No crypto backend: libzip's own traditional PKWARE decryption needs none
# (WinZip AES would, and is not wanted).
step_libzip() {
    local src b
    src=$(fetch_source libzip); b=$(fresh_build libzip)
    cmake_mingw -S "$src" -B "$b" \
        -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
        -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
        -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
        -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
    cmake --build "$b" -j"$JOBS"
    cmake --install "$b"
}

step_googletest() {
    local b
    b=$(fresh_build googletest)
    cmake_mingw -S /usr/src/googletest -B "$b" -Dgtest_disable_pthreads=ON
    cmake --build "$b" -j"$JOBS"
    cmake --install "$b"
}

# fmt and spdlog as static libraries, so the program finds fmt::fmt and
# spdlog::spdlog on Windows just as it does with Debian's packages.
step_fmt() {
    local src b
    src=$(fetch_source fmtlib); b=$(fresh_build fmt)
    cmake_mingw -S "$src" -B "$b" -DFMT_TEST=OFF -DFMT_DOC=OFF
    cmake --build "$b" -j"$JOBS"
    cmake --install "$b"
}

step_spdlog() {
    local src b
    src=$(fetch_source spdlog); b=$(fresh_build spdlog)
    cmake_mingw -S "$src" -B "$b" -DSPDLOG_FMT_EXTERNAL=ON \
        -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF
    cmake --build "$b" -j"$JOBS"
    cmake --install "$b"
}

# Boost is header-only for what the program uses (Stacktrace); a copy keeps
# the build machine's /usr/include off the mingw include path.
step_boost() {
    rm -rf "$PREFIX/include/boost"
    cp -a /usr/include/boost "$PREFIX/include/boost"
}

main() {
    # The packages live on the machine, not in PREFIX: redo apt on a new one.
    if ! command -v $HOST-g++-posix >/dev/null || ! command -v xvfb-run >/dev/null ||
       ! [ -x /usr/lib/wine/wine64 ]; then
        rm -f "$STAMPS/apt"
    fi
    run_step apt step_apt
    run_step sources step_sources
    run_step zlib step_zlib
    run_step libpng step_libpng
    run_step wx step_wx
    run_step libzip step_libzip
    run_step googletest step_googletest
    run_step fmt step_fmt
    run_step spdlog step_spdlog
    run_step boost step_boost
}

main
