# Helpers of the scripts in tests/peers, sourced by them: the count of the
# checks, binkd's configuration of a node, and a binkd server on a free port
# of 127.0.0.1.

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*"
}
check() {  # description, command...
  local what=$1
  shift
  if "$@"; then pass; else fail "$what"; fi
}
# The test cannot go on: one more failure, and the count.
give_up() {  # message
  fail "$*"
  echo "$passed passed, $failed failed"
  exit 1
}

# The lines of binkd's configuration for the node of DIR, which holds its
# outbound, inbound, temp-inbound and log; the lines that make the node a
# server or a caller follow.
binkd_node_config() {  # dir, address, sysname, sysop
  cat <<EOF
domain fidonet $1/outbound 2
address $2@fidonet
sysname "$3"
location "Testing"
sysop "$4"
nodeinfo 115200,TCP,BINKP
log $1/binkd.log
loglevel 6
conlog 0
inbound $1/inbound
inbound-nonsecure $1/inbound
temp-inbound $1/tmp
EOF
}

# Starts binkd as a server on a port of 127.0.0.1 that nothing else holds
# and sets server_pid and port; fails when no port tried works. binkd exits
# 0 when it cannot bind, so this waits until its log says that it listens,
# and tries another port when it does not. WRITE_CONFIG is called with the
# port and writes CONFIG, which logs to LOG; binkd's output goes to OUTPUT.
# Words after these are put before binkd (to run it as another user).
server_pid=
port=
start_binkd() {  # write-config, config, log, output, [command...]
  local write=$1 config=$2 log=$3 output=$4 candidate
  shift 4
  port=
  for _ in $(seq 20); do
    candidate=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null && continue
    "$write" "$candidate"
    : >"$log"
    "$@" binkd -s "$config" </dev/null >"$output" 2>&1 &
    server_pid=$!
    for _ in $(seq 50); do
      grep -q "listen on 127.0.0.1:$candidate" "$log" && break
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$server_pid" 2>/dev/null && grep -q "listen on 127.0.0.1:$candidate" "$log"; then
      port=$candidate
      return 0
    fi
    stop_binkd
  done
  return 1
}

# Ends the server that start_binkd started, if it still runs.
stop_binkd() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  server_pid=
}
