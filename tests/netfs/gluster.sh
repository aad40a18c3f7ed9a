#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A board on two machines, on one host: a GlusterFS replica volume with two
# bricks on loopback (127.0.0.2), mounted twice, one mount per "machine",
# and the built programs run on each (in tmux). Every change must be kept
# in the bricks' bytes, or the operator told. Then an sshfs mount of the
# same kind of board (its own sshd on a loopback port), where the programs
# refuse to write.
#
#   sudo bash tests/netfs/gluster.sh [BIN_DIR]     (BIN_DIR: build/asan)
#
# As root; installs glusterfs-server, glusterfs-client, sshfs, openssh-server
# and tmux when missing. Skips (status 0, "skipped: <reason>") without root,
# /dev/fuse, the packages or a glusterd that starts. Stops its servers and
# unmounts on every path. Status 1 when a scenario fails.
set -uo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
bin=$(cd "${1:-build/asan}" && pwd) || { echo "gluster.sh: no build directory ${1:-build/asan}"; exit 1; }
# ASan's leak check cannot run under every sandbox's ptrace rules; the
# programs' output is what is checked here.
export ASAN_OPTIONS=detect_leaks=0

skip() { echo "gluster.sh: skipped: $*"; exit 0; }
[ "$(id -u)" = 0 ] || skip "not root (it mounts file systems and starts servers)"
[ -c /dev/fuse ] || skip "no /dev/fuse"
for p in "$bin/protocol-editor" "$bin/level-editor" "$bin/vantrel-dat"; do
  [ -x "$p" ] || { echo "gluster.sh: $p is not built"; exit 1; }
done

need=()
for p in glusterfs-server glusterfs-client sshfs openssh-server tmux python3; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update && apt-get install -y --no-install-recommends "${need[@]}"; } >/dev/null 2>&1 ||
    skip "cannot install ${need[*]}"
fi

T=$(mktemp -d /tmp/vantrel-netfs.XXXXXX)
sock="$T/run/glusterd.socket"
G=(gluster --glusterd-sock="$sock" --mode=script)
TM=(tmux -L "vantrel-netfs-$$")
vol=vantrel$$
failed=0
sshd_pid=

cleanup() {
  "${TM[@]}" kill-server >/dev/null 2>&1
  for m in "$T/m1" "$T/m2" "$T/s1"; do
    mountpoint -q "$m" 2>/dev/null && { umount "$m" 2>/dev/null || umount -l "$m"; }
  done
  if [ -S "$sock" ]; then
    "${G[@]}" volume stop "$vol" force >/dev/null 2>&1
  fi
  for pidfile in "$T"/run/*.pid /run/gluster/vols/"$vol"/*.pid /run/gluster/shd/"$vol"/*.pid; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
  done
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  sleep 0.5
  for pidfile in "$T"/run/*.pid /run/gluster/vols/"$vol"/*.pid /run/gluster/shd/"$vol"/*.pid; do
    [ -f "$pidfile" ] && kill -9 "$(cat "$pidfile")" 2>/dev/null && rm -f "$pidfile"
  done
  rm -rf "$T" /run/gluster/vols/"$vol" /run/gluster/shd/"$vol"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mkdir -p "$T"/{wd,run,log,b1,b2,m1,m2}
# Its own glusterd: its state, sockets and logs in $T, listening on 127.0.0.2 only.
ss -ltn 2>/dev/null | grep -q '127.0.0.2:24007 \|\*:24007 \|0.0.0.0:24007 ' && skip "port 24007 is taken by another glusterd"
cat > "$T/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $T/wd
    option glusterd-sockfile $sock
    option transport-type socket
    option transport.socket.bind-address 127.0.0.2
    option transport.socket.listen-port 24007
    option ping-timeout 0
    option event-threads 1
end-volume
EOF
mkdir -p /run/gluster  # its bricks' pid files (not made where nothing at boot made it)
glusterd -f "$T/glusterd.vol" -p "$T/run/glusterd.pid" -l "$T/log/glusterd.log" || skip "glusterd does not start"
for _ in $(seq 50); do [ -S "$sock" ] && break; sleep 0.1; done
[ -S "$sock" ] || skip "glusterd made no socket: $(tail -3 "$T/log/glusterd.log")"
# Bricks on loopback (gluster refuses 127.0.0.1 for a brick); "force": the
# bricks are directories of the root file system.
"${G[@]}" volume create "$vol" replica 2 127.0.0.2:"$T/b1" 127.0.0.2:"$T/b2" force >/dev/null ||
  skip "cannot create a volume: $(tail -3 "$T/log/glusterd.log")"
"${G[@]}" volume start "$vol" >/dev/null || skip "the volume does not start: $(tail -3 "$T/log/glusterd.log")"
# The volume option that docs/several-machines.md asks for: the client's
# metadata cache off (with it, a file renamed over protocol.dat on one mount
# was still the old one for the other mount's next command, and its insert
# went into the old file). Mounts with their defaults.
"${G[@]}" volume set "$vol" performance.stat-prefetch off >/dev/null || skip "cannot set the volume's options"
for m in m1 m2; do
  glusterfs --volfile-server=127.0.0.2 --volfile-id="$vol" -l "$T/log/$m.log" -p "$T/run/$m.pid" "$T/$m" ||
    skip "cannot mount the volume over FUSE"
done
for _ in $(seq 50); do mountpoint -q "$T/m2" && break; sleep 0.1; done
mountpoint -q "$T/m1" && mountpoint -q "$T/m2" || skip "the volume is not mounted"
echo "== GlusterFS $(glusterfs --version | head -1 | awk '{print $2}'): volume $vol, replica 2 on 127.0.0.2, mounted at m1 and m2"

# ---- the board and its helpers -------------------------------------------

# The board directory on the share; the data directory relative to it, so
# that both mounts (at different paths here) name the same files.
mkdir -p "$T/m1/board/data"
printf '[Paths]\nData=data/\n\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n\n' > "$T/m1/board/vantrel.ini"

# protocol.dat of n records, record i named "proto i" (key 'A'+i%26).
records() {
  python3 - "$1" "$2" <<'EOF'
import sys
n, out = int(sys.argv[1]), sys.argv[2]
with open(out, "wb") as f:
    for i in range(1, n + 1):
        name = b"proto %d" % i
        rec = bytes([65 + i % 26, 3, len(name)]) + name
        f.write(rec + bytes(424 - len(rec)))
EOF
}

# Checks a brick's protocol.dat against the n records it began with: the
# records in their order, with as many default records put in as inserts
# were not told to the operator. Prints what it finds.
check_inserts() { # brick n inserts-expected
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
data, n, want = open(sys.argv[1], "rb").read(), int(sys.argv[2]), int(sys.argv[3])
recs = [data[i:i + 424] for i in range(0, len(data), 424)]
names = [r[3:3 + r[2]].decode("latin-1") for r in recs]
orig = ["proto %d" % i for i in range(1, n + 1)]
kept = [x for x in names if x.startswith("proto ")]
new = len(names) - len(kept)
ok = len(data) % 424 == 0 and kept == orig and new == want
print("  brick: %d records, %d new, the %d old ones %s" % (len(recs), new, n, "in order" if kept == orig else "NOT in order (lost or doubled)"))
sys.exit(0 if ok else 1)
EOF
}

pane() { "${TM[@]}" capture-pane -p -t "$1"; }
# Waits until pane $1 shows text $2; false after $3 seconds (30).
wait_for() {
  local end=$((SECONDS + ${3:-30}))
  while [ $SECONDS -lt "$end" ]; do
    pane "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
# Waits until pane $1 has done its command: no prompt, no lock wait.
wait_idle() {
  local end=$((SECONDS + 30))
  while [ $SECONDS -lt "$end" ]; do
    pane "$1" | grep -qE "Insert before base|Delete base|waiting \.\.\." || return 0
    sleep 0.2
  done
  return 1
}
start_editor() { # name mount program
  "${TM[@]}" new-session -d -s "$1" -x 80 -y 24 "cd '$T/$2/board' && exec '$bin/$3'"
}
quit_editor() { "${TM[@]}" send-keys -t "$1" q; sleep 0.3; "${TM[@]}" kill-session -t "$1" 2>/dev/null; }
fail() { echo "FAIL: $*"; failed=1; }
pass() { echo "ok: $*"; }

# What the operator was told about a command that did not happen.
told() { pane "$1" | grep -qE "changed by another program|replaced by another program|try again|failed:"; }

brick="$T/b1/board/data/protocol.dat"
same_on_bricks() { cmp -s "$T/b1/board/data/$1" "$T/b2/board/data/$1"; }

# ---- two inserts, 0, 0.3 and 1 s apart ------------------------------------

n=2000
for gap in 0 0.3 1; do
  records $n "$T/m1/board/data/protocol.dat"
  rm -f "$T"/m1/board/data/protocol.dat.~*
  start_editor a m1 protocol-editor
  start_editor b m2 protocol-editor
  wait_for a "$n:proto $n" && wait_for b "$n:proto $n" || { fail "inserts $gap s apart: no list"; pane a; continue; }
  for s in a b; do
    "${TM[@]}" send-keys -t $s i
    wait_for $s "Insert before base" 5
    "${TM[@]}" send-keys -t $s 1
  done
  "${TM[@]}" send-keys -t a Enter
  sleep "$gap"
  "${TM[@]}" send-keys -t b Enter
  sleep 1
  for s in a b; do wait_idle $s; done
  want=0
  for s in a b; do told $s || want=$((want + 1)); done
  sleep 1
  if check_inserts "$brick" $n $want && same_on_bricks protocol.dat; then
    pass "two inserts $gap s apart: $want kept, $((2 - want)) told"
  else
    fail "two inserts $gap s apart ($want not told)"
    pane a | tail -4
    pane b | tail -4
  fi
  quit_editor a
  quit_editor b
done

# ---- both at once, each pressing Enter several times ----------------------

records $n "$T/m1/board/data/protocol.dat"
start_editor a m1 protocol-editor
start_editor b m2 protocol-editor
wait_for a "$n:proto $n" && wait_for b "$n:proto $n"
kept=0
for round in 1 2 3; do
  for s in a b; do "${TM[@]}" send-keys -t $s i; done
  sleep 0.3
  for s in a b; do "${TM[@]}" send-keys -t $s 1; done
  "${TM[@]}" send-keys -t a Enter \; send-keys -t b Enter
  sleep 1
  for s in a b; do wait_idle $s; done
  for s in a b; do told $s || kept=$((kept + 1)); done
  # The next round from fresh lists.
  for s in a b; do "${TM[@]}" send-keys -t $s C-l; done
  sleep 1
done
if check_inserts "$brick" $n $kept && same_on_bricks protocol.dat; then
  pass "both at once, 3 rounds: $kept kept, $((6 - kept)) told"
else
  fail "both at once ($kept not told)"
fi
quit_editor a
quit_editor b

# ---- a record edited on both sides ----------------------------------------

# Both show record 3; A switches what its codes mean and leaves (written);
# then B changes the name and leaves: asked whether to overwrite A's
# change, n keeps it.
records 50 "$T/m1/board/data/protocol.dat"
start_editor a m1 protocol-editor
start_editor b m2 protocol-editor
for s in a b; do
  wait_for $s "50:proto 50"
  "${TM[@]}" send-keys -t $s e
  wait_for $s "edit 1-" 5
  "${TM[@]}" send-keys -t $s 3 Enter
  wait_for $s "A. Name           : proto 3" 10
done
"${TM[@]}" send-keys -t a f q
wait_for a "50:proto 50" 10
a_rec=$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); print(d[2*424:3*424].hex())' "$brick")
"${TM[@]}" send-keys -t b a C-y FromB Enter
wait_for b "A. Name           : FromB" 5
"${TM[@]}" send-keys -t b q
if wait_for b "record 3 was changed by another program; overwrite it? (y/N)" 10; then
  "${TM[@]}" send-keys -t b n
  wait_for b "record 3 not written; it keeps the other program's change" 10
  now=$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); print(d[2*424:3*424].hex())' "$brick")
  records 50 "$T/orig.dat"
  orig=$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); print(d[2*424:3*424].hex())' "$T/orig.dat")
  if [ "$now" = "$a_rec" ] && [ "$a_rec" != "$orig" ] && check_inserts "$brick" 50 0 >/dev/null; then
    pass "a record edited on both sides: the second asked, n kept the first's change"
  else
    fail "a record edited on both sides: record 3 is not A's change"
  fi
else
  fail "a record edited on both sides: the second was not asked"
  python3 -c 'import sys; d=open(sys.argv[1],"rb").read()[2*424:3*424]; print("  record 3 on the brick:", d[3:3+d[2]], "codes mean", d[340])' "$brick"
  "${TM[@]}" capture-pane -p -J -S - -t b | grep -v "^[0-9]*:proto" | tail -12
fi
quit_editor a
quit_editor b

# ---- a file renamed over protocol.dat -------------------------------------

records 50 "$T/m1/board/data/protocol.dat"
start_editor b m2 protocol-editor
wait_for b "50:proto 50"
records 40 "$T/m1/board/data/new.dat"
mv "$T/m1/board/data/new.dat" "$T/m1/board/data/protocol.dat"
"${TM[@]}" send-keys -t b i
wait_for b "Insert before base" 5
"${TM[@]}" send-keys -t b 1 Enter
sleep 1
wait_idle b
# Told (its list showed the old file), or the insert went into the new file;
# never into the old one.
want=1
told b && want=0
if check_inserts "$brick" 40 $want; then
  pass "a file renamed over protocol.dat: seen ($([ $want = 0 ] && echo told || echo inserted into the new file))"
else
  fail "a file renamed over protocol.dat"
  pane b | tail -4
fi
quit_editor b

# ---- an import on one while the other lists -------------------------------

records $n "$T/m1/board/data/protocol.dat"
"$bin/vantrel-dat" export "$T/m1/board/data/protocol.dat" -o "$T/in.toml" >/dev/null
sed -i 's/^name = "proto 1999"$/name = "imported"/' "$T/in.toml"
start_editor b m2 protocol-editor
wait_for b "$n:proto $n"
( for _ in $(seq 20); do "${TM[@]}" send-keys -t b C-l; sleep 0.1; done ) &
lister=$!
(cd "$T/m1/board" && "$bin/vantrel-dat" import "$T/in.toml" data/protocol.dat >"$T/import.out" 2>&1)
status=$?
wait $lister
sleep 1
"$bin/vantrel-dat" export "$brick" -o "$T/out.toml" >/dev/null
if [ $status = 0 ] && grep -q '^name = "imported"$' "$T/out.toml" && [ "$(grep -c '^name = ' "$T/out.toml")" = $n ]; then
  pass "an import on one while the other lists: imported, every record there"
elif [ $status != 0 ] && grep -q "try again\|another program" "$T/import.out"; then
  pass "an import on one while the other lists: told ($(head -1 "$T/import.out"))"
else
  fail "an import while the other lists (status $status): $(head -2 "$T/import.out")"
fi
quit_editor b

# ---- two level editors -----------------------------------------------------

edit_level() { # session level text
  wait_for "$1" "quit" 10
  "${TM[@]}" send-keys -t "$1" Enter
  wait_for "$1" "Command :" 10
  "${TM[@]}" send-keys -t "$1" j
  wait_for "$1" "Jump to which level?" 5
  "${TM[@]}" send-keys -t "$1" "$2" Enter
  sleep 0.3
  "${TM[@]}" send-keys -t "$1" 1 C-y "$3" Enter
  wait_for "$1" "1] Description       :$3" 5
  "${TM[@]}" send-keys -t "$1" q
  wait_for "$1" "edit levels" 5
}
rm -f "$T/m1/board/data/levels.dat"
start_editor a m1 level-editor
start_editor b m2 level-editor
edit_level a 1 FromA
edit_level b 2 FromB
"${TM[@]}" send-keys -t b Down Enter
sleep 0.3
"${TM[@]}" send-keys -t a Down Enter
# Until both levels are in the bricks or the second save was told (15 s).
both=0
end=$((SECONDS + 15))
while [ $SECONDS -lt $end ]; do
  if "$bin/vantrel-dat" export "$T/b1/board/data/levels.dat" -o "$T/levels.toml" >/dev/null 2>&1 &&
    grep -q 'FromA' "$T/levels.toml" && grep -q 'FromB' "$T/levels.toml" && same_on_bricks levels.dat; then
    both=1
    break
  fi
  pane a | grep -q "not saved\|try again" && break
  sleep 0.2
done
if [ $both = 1 ]; then
  pass "two level editors: both levels kept"
elif pane a | grep -q "not saved\|try again"; then
  pass "two level editors: the second told"
else
  fail "two level editors"
  pane a | tail -4
fi
"${TM[@]}" kill-session -t a 2>/dev/null
"${TM[@]}" kill-session -t b 2>/dev/null

# ---- the INI rewrite started on both ----------------------------------------

ini_ok=1
records 5 "$T/m1/board/data/protocol.dat"
for round in $(seq 10); do
  printf '[Paths]\nData=data/\n' > "$T/m1/board/vantrel.ini"
  start_editor a m1 protocol-editor
  start_editor b m2 protocol-editor
  wait_for a "5:proto 5" 20
  wait_for b "5:proto 5" 20
  "${TM[@]}" kill-session -t a
  "${TM[@]}" kill-session -t b
  for key in Data directWrites checkSnow; do
    [ "$(grep -c "^$key=" "$T/b1/board/vantrel.ini")" = 1 ] || ini_ok=0
  done
  ls "$T/b1/board" | grep -qv '^vantrel.ini$\|^data$' && ini_ok=0
done
if [ $ini_ok = 1 ] && cmp -s "$T/b1/board/vantrel.ini" "$T/b2/board/vantrel.ini"; then
  pass "the INI rewrite started on both, 10 rounds: every key once, nothing left"
else
  fail "the INI rewrite on both"
  cat "$T/b1/board/vantrel.ini"
  ls -a "$T/b1/board"
fi

# ---- sshfs: writing refused ---------------------------------------------------

ssh_pair() {
  command -v sshfs >/dev/null && [ -x /usr/sbin/sshd ] || { echo "  sshfs or sshd missing"; return 1; }
  mkdir -p "$T/ssh" "$T/sboard/data" "$T/s1" /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$T/ssh/host" && ssh-keygen -q -t ed25519 -N '' -f "$T/ssh/id" || return 1
  cp "$T/ssh/id.pub" "$T/ssh/authorized_keys"
  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  /usr/sbin/sshd -D -e -p "$port" -o ListenAddress=127.0.0.1 -h "$T/ssh/host" \
    -o AuthorizedKeysFile="$T/ssh/authorized_keys" -o PermitRootLogin=prohibit-password \
    -o StrictModes=no -o PidFile="$T/run/sshd-own.pid" 2>"$T/log/sshd.log" &
  sshd_pid=$!
  sleep 1
  sshfs -p "$port" -o IdentityFile="$T/ssh/id",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null \
    root@127.0.0.1:"$T/sboard" "$T/s1" || return 1
}
if ssh_pair; then
  echo "== sshfs $(sshfs --version 2>&1 | head -1 | awk '{print $NF}') at s1"
  records 5 "$T/s1/data/protocol.dat"
  printf '[Paths]\nData=data/\n\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n\n' > "$T/s1/vantrel.ini"
  "$bin/vantrel-dat" export "$T/s1/data/protocol.dat" -o "$T/s.toml" >/dev/null
  sed -i 's/^name = "proto 2"$/name = "changed"/' "$T/s.toml"
  out=$(cd "$T/s1" && "$bin/vantrel-dat" import "$T/s.toml" data/protocol.dat 2>&1)
  st=$?
  if [ $st != 0 ] && echo "$out" | grep -q "fuse.sshfs" && ! grep -q changed "$T/sboard/data/protocol.dat"; then
    pass "sshfs: the import refused: $out"
  else
    fail "sshfs: the import was not refused (status $st): $out"
  fi
  out=$(cd "$T/s1" && VANTREL_SINGLE_MACHINE=1 "$bin/vantrel-dat" import "$T/s.toml" data/protocol.dat 2>&1)
  if [ $? = 0 ] && grep -q changed "$T/sboard/data/protocol.dat"; then
    pass "sshfs with VANTREL_SINGLE_MACHINE=1: the import done"
  else
    fail "sshfs with VANTREL_SINGLE_MACHINE=1: $out"
  fi
  "${TM[@]}" new-session -d -s s -x 80 -y 24 "cd '$T/s1' && '$bin/protocol-editor' 2>'$T/s.err'; sleep 5"
  sleep 2
  if grep -q "fuse.sshfs" "$T/s.err"; then
    pass "sshfs: protocol-editor refused: $(cat "$T/s.err")"
  else
    fail "sshfs: protocol-editor not refused: $(cat "$T/s.err")"
  fi
  "${TM[@]}" kill-session -t s 2>/dev/null
else
  echo "skipped: the sshfs pair ($(tail -2 "$T/log/sshd.log" 2>/dev/null))"
fi

if [ $failed = 0 ]; then echo "gluster.sh: all scenarios passed"; else echo "gluster.sh: FAILED"; fi
exit $failed
