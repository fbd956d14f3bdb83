#!/usr/bin/env bash
# The Debian package of a built tree, as another machine would get it: cpack makes it;
# every shared library that its binaries load must come from a package that it names in
# Depends; apt-get installs it; the installed leader-sim plays the demo and a shipped
# scenario on its own firmware and runs the image for the chip, found from where it was
# installed, not from the build tree; apt-get removes it again.
# Needs root (CI runs it). Argument: the tree (default build/release, as scripts/demo.sh
# builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/release}

fail() {
  echo "package check: $*" >&2
  exit 1
}

rm -f "$tree"/leader-sim_*.deb
(cd "$tree" && cpack -G DEB >cpack.log 2>&1) || { cat "$tree/cpack.log"; fail "cpack failed"; }
debs=("$tree"/leader-sim_*.deb)
[[ -f ${debs[0]} ]] || fail "cpack made no leader-sim_*.deb in $tree"
deb=$(realpath "${debs[0]}")
echo "package: $deb"
dpkg-deb -f "$deb" Package Version Depends Recommends
echo

work=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then apt-get purge -y -qq leader-sim >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Each library a binary of the package needs directly, and the package that owns it on
# this machine: that package must be one the .deb depends on.
# dpkg knows a library by the path its package ships (/lib/... on a merged /usr).
owner_of() {
  local p
  for p in "$1" "$(realpath "$1")"; do
    dpkg -S "$p" 2>/dev/null | head -1 | cut -d: -f1 && return
  done
  return 0
}
needed=()
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -E 's/^ *([^ (]+).*/\1/')
dpkg-deb -x "$deb" "$work/root"
while IFS= read -r -d '' file; do
  readelf -h "$file" 2>/dev/null | grep -q 'Advanced Micro Devices X86-64' || continue
  for soname in $(readelf -d "$file" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p'); do
    path=$(ldd "$file" | awk -v so="$soname" '$1 == so {print $3}')
    [[ -n $path ]] || fail "${file#"$work/root"} needs $soname, which this machine does not have"
    owner=$(owner_of "$path")
    [[ -n $owner ]] || fail "no package owns $path ($soname, needed by ${file#"$work/root"})"
    grep -qx "$owner" <<<"$depends" || fail "${file#"$work/root"} needs $soname from $owner, which Depends does not name"
    needed+=("$soname ($owner)")
  done
done < <(find "$work/root" -type f -print0)
((${#needed[@]} > 0)) || fail "no binary of the package needs a shared library: the check found none to read"
echo "package check: every library the binaries need comes from a package in Depends: ${needed[*]}"

if dpkg-query -W -f='${Status}' leader-sim 2>/dev/null | grep -q "install ok installed"; then
  echo "package check: leader-sim was installed already; it is replaced and removed at the end"
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --reinstall --allow-downgrades "$deb" </dev/null >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get could not install $deb"; }
installed=1

# From a directory of its own, with nothing of the build tree in reach of its path.
cd "$work"
/usr/bin/leader-sim --help | grep -q -- '--firmware TEXT=/usr/lib/leader-sim/leader.so ' ||
  fail "the installed leader-sim does not take its firmware from /usr/lib/leader-sim"
/usr/bin/leader-sim >console 2>summary || fail "the installed demo exited with status $?: $(tail -3 summary)"
grep -q '^expectations: [0-9]* passed, 0 failed' summary || fail "the installed demo's summary: $(tail -3 summary)"
/usr/bin/leader-sim --quiet /usr/share/leader-sim/scenarios/dunk.yaml >/dev/null ||
  fail "the installed scenarios/dunk.yaml exited with status $?"
/usr/bin/leader-sim --image /usr/lib/leader-sim/leader.elf --for 3s --allow-undecided >console 2>summary ||
  fail "the installed image for the chip exited with status $?"
grep -q 'Starting Leader Service' console || fail "the installed image for the chip printed no banner"
echo "package check: the installed leader-sim played the demo and dunk.yaml, and ran the image for the chip"

cd - >/dev/null
apt-get purge -y -qq leader-sim </dev/null >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get could not remove it"; }
installed=0
[[ ! -e /usr/bin/leader-sim && ! -e /usr/lib/leader-sim ]] || fail "apt-get remove left files behind"
echo "package check: passed (made, installed, run and removed)"
