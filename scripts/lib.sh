# Shell pieces shared by the project's scripts; source it, do not run it.
#   free_port                  prints a free TCP port on 127.0.0.1
#   nginx_start DIR            starts nginx with DIR/nginx.conf (prefix DIR, log
#                              DIR/error.log) in the background; sets nginx_pid
#   wait_http URL SECONDS      polls URL until it answers; fails after SECONDS
#                              or when nginx has ended (its log goes to stderr)
#   nginx_stop                 stops the nginx that nginx_start started
#   xvfb_start DIR SECONDS     starts an Xvfb on a free display (its number in
#                              DIR/xvfb.display); sets xvfb_pid and DISPLAY
#   xvfb_stop                  stops it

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
  kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
}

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
  export DISPLAY=":$(head -n1 "$dir/xvfb.display")"
}

xvfb_stop() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}
