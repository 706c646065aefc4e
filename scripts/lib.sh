# shellcheck shell=bash
# Shell pieces shared by the project's scripts; source it, do not run it.
#   wine64, wineserver         Debian's 64-bit Wine and its server (the same
#                              paths in the 32-bit lane's root)
#   wine_start LINGER          starts the Wine server of WINEPREFIX for a run
#                              (the prefix made first when it is new); it
#                              stays LINGER seconds after the last program,
#                              or with LINGER "until-stopped" until wine_stop
#   wine_stop                  ends every Windows program of WINEPREFIX
#   winpath PATH               the same path through Wine's drive Z:
#   free_port                  prints a free TCP port on 127.0.0.1
#   nginx_start DIR            starts nginx with DIR/nginx.conf (prefix DIR, log
#                              DIR/error.log) in the background; sets nginx_pid.
#                              The configuration leaves out "daemon": nginx
#                              gets "daemon off" here and refuses it twice.
#   wait_http URL SECONDS      polls URL until it answers; fails after SECONDS
#                              or when nginx has ended (its log goes to stderr)
#   nginx_stop                 stops the nginx that nginx_start started
#   xvfb_start DIR SECONDS     starts an Xvfb on a free display (its number in
#                              DIR/xvfb.display); sets xvfb_pid and DISPLAY
#   xvfb_stop                  stops it
#   clear_mounts_below DIR     unmounts what is mounted below DIR (left by an
#                              interrupted run)

project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# --- Wine ------------------------------------------------------------------------
wine_dir=/usr/lib/wine
# shellcheck disable=SC2034 # for the scripts that source this file
wine64=$wine_dir/wine64
wineserver=$wine_dir/wineserver64

# A new prefix takes seconds to make: once, before the programs that use it
# (64-bit, under the zh_CN locale of cmake/wine-run, so code page 936).
wine_prefix() {
  [ ! -f "$WINEPREFIX/system.reg" ] || return 0
  echo "== creating the Wine prefix"
  mkdir -p "$(dirname "$WINEPREFIX")"
  "$project_dir/cmake/wine-run" wineboot -i >/dev/null 2>&1 || true
  "$wineserver" -w
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wine prefix was not created" >&2; return 1; }
}

# The server starts here, away from every output pipe: a caller such as ctest
# would otherwise wait for it after the program that started it has ended.
wine_start() { # linger: seconds, or until-stopped
  local persistence=-p$1
  [ "$1" != until-stopped ] || persistence=-p
  wine_stop # a server left from an earlier or interrupted run
  wine_prefix
  "$wineserver" "$persistence" </dev/null >/dev/null 2>&1
}

wine_stop() {
  "$wineserver" -k 2>/dev/null || true
}

winpath() { # unix path
  printf 'Z:%s' "${1//\//\\}"
}

# --- nginx -----------------------------------------------------------------------
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

nginx_pid=
nginx_dir=
nginx_start() {
  nginx_dir=$1
  nginx -p "$nginx_dir" -c "$nginx_dir/nginx.conf" -e "$nginx_dir/error.log" -g 'daemon off;' &
  nginx_pid=$!
}

wait_http() {
  local url=$1 deadline=$((SECONDS + $2))
  until curl -sfk -o /dev/null -r 0-0 "$url"; do
    if ! kill -0 "$nginx_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      echo "nginx does not answer at $url" >&2
      cat "$nginx_dir/error.log" >&2 2>/dev/null || true
      return 1
    fi
    sleep 0.1
  done
}

nginx_stop() {
  [ -n "$nginx_pid" ] || return 0
  stop_process "$nginx_pid"
  nginx_pid=
}

# --- the X display -----------------------------------------------------------------
xvfb_pid=
xvfb_start() {
  local dir=$1 deadline=$((SECONDS + $2))
  rm -f "$dir/xvfb.display"
  # Xvfb picks a free display itself and writes its number to fd 3.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/xvfb.display" >/dev/null 2>&1 &
  xvfb_pid=$!
  until [ -s "$dir/xvfb.display" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      echo "Xvfb did not start" >&2
      return 1
    fi
    sleep 0.1
  done
  DISPLAY=":$(head -n1 "$dir/xvfb.display")"
  export DISPLAY
}

xvfb_stop() {
  [ -n "$xvfb_pid" ] || return 0
  stop_process "$xvfb_pid"
  xvfb_pid=
}

stop_process() { # pid of a child
  if kill "$1" 2>/dev/null; then
    wait "$1" 2>/dev/null || true
  fi
}

# --- mounts ------------------------------------------------------------------------
clear_mounts_below() { # dir
  local target
  # Deepest first; lazily, in case a process still works there.
  findmnt -rn -o TARGET | awk -v d="$1/" 'index($0 "/", d) == 1 && $0 "/" != d' | sort -r |
    while read -r target; do
      echo "unmounting $target (left by an earlier run)" >&2
      umount -l "$target" || true
    done
}
