#!/usr/bin/env bash
# Make sure the build tools are present; install them with apt-get when root.
set -euo pipefail

missing=()
need() { # need PACKAGE TEST...
  local pkg=$1; shift
  if ! "$@" >/dev/null 2>&1; then missing+=("$pkg"); fi
}
need clang command -v clang
need clang command -v clang++
need lld command -v ld.lld
need llvm command -v llvm-ar
need llvm command -v llvm-mc
need llvm command -v llvm-readobj
need llvm command -v llvm-dwarfdump
need llvm command -v llvm-symbolizer
need cmake command -v cmake
need ninja-build command -v ninja
need libgtest-dev test -f /usr/include/gtest/gtest.h
need libreadline-dev test -f /usr/include/readline/readline.h
# The programs look their messages up through gettext; its tools (msgfmt,
# xgettext) are what a translator makes catalogues for share/locale with.
need gettext command -v msgfmt
# A link held to one core (the linker's tests compare it with one on all).
need util-linux command -v taskset
# Linked MIPS programs run, and the debugger meets an m68k board, under QEMU.
need qemu-user command -v qemu-mipsel
need qemu-user command -v qemu-mips
need qemu-user command -v qemu-m68k
# Dynamic MIPS programs link against Debian's C library for mipsel and mips
# and run under qemu-mipsel -L and qemu-mips -L; mips-as objects link with
# its start files.
# libc_has ARCH FILE: the C library cross package of ARCH installed FILE
# under /usr/ARCH-linux-*/lib.
libc_has() {
  local d
  for d in /usr/"$1"-linux-*; do [ -f "$d/lib/$2" ] && return 0; done
  return 1
}
need libc6-dev-mipsel-cross libc_has mipsel libc.so.6
need libc6-dev-mipsel-cross libc_has mipsel crt1.o
need libc6-dev-mips-cross libc_has mips libc.so.6
need libc6-dev-mips-cross libc_has mips crt1.o
# The debugger's line editing is tested on a real terminal.
need tmux command -v tmux
# The sanitizer build links clang's AddressSanitizer runtime for this host.
# Debian packages it per clang version (libclang-rt-14-dev for clang 14),
# only recommended by clang, so an install without recommendations lacks it.
# Before clang is there, libclang-rt-dev brings the runtime of the clang
# that the clang package brings.
if command -v clang >/dev/null 2>&1; then
  # The host's architecture, the first word of clang's own target, as the
  # runtime libraries' names carry it (i386 for the i?86 family).
  arch=$(clang -dumpmachine)
  arch=${arch%%-*}
  case $arch in i?86) arch=i386 ;; esac
  need "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev" \
       test -f "$(clang -print-file-name="libclang_rt.asan-$arch.a")"
else
  missing+=(libclang-rt-dev)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
# Unique, in the order first seen.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')
line="apt-get update && apt-get install -y ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
else
  echo "Missing packages. Install them as root with:" >&2
  echo "  $line" >&2
  exit 1
fi
