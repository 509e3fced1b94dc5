# Sourced by scripts/demo: the line demo (scripts/demo --line). Natively, without Wine:
# a PostgreSQL server of its own (initdb and pg_ctl under build/demo-line, on a Unix
# socket), two simulated controllers, two stations (orvalen-run with their own
# --station and records folder, forwarding to one line folder) that run a few start-all
# rounds, the collector watching the line folder, and at the end the line's report
# from the database and a summary by psql. Everything it started is stopped when
# it ends, also on Ctrl-C; the files stay under build/demo-line for a look.
#
# line_demo ROUNDS INSTALL BURN_MS [BUILD]: BUILD, a native build folder whose programs
# are used as they are (its demo-line folder the work folder); without it the preset
# native is built.

line_demo() {
    local rounds=$1 install=$2 burn_ms=$3 build=${4:-}
    local native=${build:-$root/build/native}
    local demo=${build:-$root/build}/demo-line
    local sim=$native/tools/simulator/orvalen-sim run=$native/runner/orvalen-run
    local collect=$native/collect/orvalen-collect report=$native/report_cli/orvalen-report

    if ((install)); then
        step "checking the Debian packages"
        scripts/install-deps line || die "could not install the packages (scripts/install-deps needs root or sudo)"
    fi
    local pg_bin
    pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
    [[ -x $pg_bin/pg_ctl ]] || die "no PostgreSQL server under /usr/lib/postgresql: run scripts/install-deps line"
    for tool in cmake ninja psql; do
        command -v "$tool" >/dev/null || die "$tool is missing: run scripts/install-deps line (as root or with sudo)"
    done

    if [[ -z $build ]]; then
        step "building the simulator, the runner, the collector and the report (preset native)"
        cmake --preset native >/dev/null
        cmake --build --preset native --target orvalen-sim orvalen-run orvalen-collect orvalen-report
    fi
    for tool in "$sim" "$run" "$collect" "$report"; do
        [[ -x $tool ]] || die "$tool is missing: build it first"
    done

    # A fresh start: a server left by a demo that was killed is stopped first.
    if [[ -f $demo/pg/data/postmaster.pid ]]; then
        line_as_server "$pg_bin/pg_ctl" -D "$demo/pg/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$demo"
    mkdir -p "$demo/line" "$demo/stations" "$demo/pg/socket"
    line_server_home=$demo/pg
    line_server_user=()
    if [[ $(id -u) -eq 0 ]]; then
        # As root, the server runs as nobody (it refuses to run as root).
        line_server_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
        chown -R nobody:nogroup "$demo/pg"
    fi
    # The server's user must reach its folder, and a socket's path is at most 107
    # bytes: otherwise the server lives in a folder of its own under /tmp, removed at
    # the end.
    local socket_file=$demo/pg/socket/.s.PGSQL.5432
    if ! line_as_server test -w "$demo/pg/socket" || ((${#socket_file} > 100)); then
        line_server_home=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-demo-pg.XXXXXX")
        chmod 711 "$line_server_home"
        mkdir -p "$line_server_home/socket"
        ((${#line_server_user[@]})) && chown -R nobody:nogroup "$line_server_home"
        line_tmp_home=$line_server_home
    fi
    local data=$line_server_home/data socket=$line_server_home/socket
    step "starting PostgreSQL ($pg_bin) in $data"
    line_as_server "$pg_bin/initdb" -D "$data" -A trust -U orvalen -E UTF8 --locale C --no-sync \
        >"$demo/initdb.log" 2>&1 || { cat "$demo/initdb.log" >&2; die "initdb failed"; }
    line_pg_data=$data
    line_pg_ctl=$pg_bin/pg_ctl
    line_as_server "$pg_bin/pg_ctl" -D "$data" -l "$data/server.log" -w -t 60 \
        -o "-k '$socket' -c listen_addresses= -c fsync=off" start >/dev/null ||
        die "the server did not start: $(tail -5 "$data/server.log" 2>/dev/null)"
    local db="host=$socket user=orvalen dbname=line"
    psql -q -X "host=$socket user=orvalen dbname=postgres" -c "CREATE DATABASE line" ||
        die "could not make the database"
    # The collector's tables, made once by the database's owner (here the demo's only
    # role, which also collects and reads).
    "$collect" --init-db "$db" --collector-role orvalen --reader-role orvalen >/dev/null ||
        die "orvalen-collect --init-db could not make the tables"
    echo "    database: $db"

    local -a station=(LINE1-A LINE1-B)
    local -a sim_options=(
        "--burn-ms $burn_ms"
        "--burn-ms $burn_ms --error check:5=6 --verdict 7=2 --silent status:12")
    local i
    for i in 0 1; do
        step "starting the simulated controller of ${station[i]} ${sim_options[i]}"
        # shellcheck disable=SC2086  # the options are words
        "$sim" --link "$demo/${station[i]}.tty" ${sim_options[i]} --log "$demo/${station[i]}-sim.log" \
            >"$demo/${station[i]}-sim.out" 2>"$demo/${station[i]}-sim.err" &
        line_pids+=($!)
    done
    local _
    for _ in $(seq 100); do
        [[ -e $demo/${station[0]}.tty && -e $demo/${station[1]}.tty ]] && break
        for i in "${line_pids[@]}"; do
            kill -0 "$i" 2>/dev/null || die "a simulator did not start: $(cat "$demo"/*-sim.err)"
        done
        sleep 0.1
    done
    [[ -e $demo/${station[0]}.tty && -e $demo/${station[1]}.tty ]] || die "the simulators' ports did not appear"

    step "starting the collector: orvalen-collect --watch 1 over $demo/line"
    "$collect" --db "$db" --watch 1 "$demo/line" >"$demo/collect.out" 2>"$demo/collect.err" &
    line_collect_pid=$!

    local round code
    for round in $(seq "$rounds"); do
        step "round $round of $rounds: start-all on both stations"
        line_runs=()
        for i in 0 1; do
            "$run" --port "$demo/${station[i]}.tty" --station "${station[i]}" \
                --records "$demo/stations/${station[i]}" --line-folder "$demo/line" \
                >"$demo/${station[i]}-run-$round.out" 2>"$demo/${station[i]}-run-$round.err" &
            line_runs+=($!)
        done
        for i in 0 1; do
            code=0
            wait "${line_runs[i]}" || code=$?
            line_runs[i]=
            # 0 every channel succeeded, 1 some did not: both are a run that ended.
            ((code <= 1)) || die "orvalen-run of ${station[i]} exited $code: $(cat "$demo/${station[i]}-run-$round.err")"
            echo "    ${station[i]}: $(tail -n1 "$demo/${station[i]}-run-$round.out")"
        done
    done

    # The rows the line folder holds (complete lines, the header left out) are the rows
    # the database must hold once the collector caught up.
    local expected=0 file lines stored=
    while IFS= read -r -d '' file; do
        lines=$(grep -c $'\r$' "$file" || true)
        expected=$((expected + lines - 1))
    done < <(find "$demo/line" -path '*/records/*.csv' -print0)
    step "waiting for the collector to store the line folder's $expected rows"
    for _ in $(seq 300); do
        stored=$(psql -X -At "$db" -c "SELECT count(*) FROM attempts" 2>/dev/null || true)
        [[ $stored == "$expected" ]] && break
        kill -0 "$line_collect_pid" 2>/dev/null || die "the collector ended: $(cat "$demo/collect.err")"
        sleep 0.1
    done
    [[ $stored == "$expected" ]] || die "the collector stored ${stored:-no} rows of $expected in 30 s: $(cat "$demo/collect.err")"
    kill -TERM "$line_collect_pid"
    code=0
    wait "$line_collect_pid" || code=$?
    line_collect_pid=
    ((code == 130)) || die "the collector exited $code, not 130: $(cat "$demo/collect.err")"
    echo "    collector:"
    sed 's/^/      /' "$demo/collect.out" "$demo/collect.err"

    step "the line's report from the database (orvalen-report --db)"
    "$report" --db "$db"
    step "the line's database (psql): rows per station"
    psql -X "$db" -c "SELECT station, count(*) AS rows,
            count(*) FILTER (WHERE outcome = 'succeeded') AS succeeded,
            count(*) FILTER (WHERE outcome <> 'succeeded') AS not_succeeded,
            min(started_local) AS first, max(started_local) AS last
        FROM attempts GROUP BY station ORDER BY station"
    psql -X "$db" -c "SELECT station, channel, outcome, step, reason, count(*) AS attempts
        FROM attempts WHERE outcome <> 'succeeded'
        GROUP BY station, channel, outcome, step, reason ORDER BY station, channel"
    step "done; the files stay in $demo"
}

# Runs a command as the server's user (nobody when the demo runs as root).
line_as_server() {
    "${line_server_user[@]}" "$@"
}

# Stops what the line demo started: runners, the collector, simulators, the server.
line_demo_cleanup() {
    local pid
    # Runners first (each ends its jobs as interrupted and writes its records), then the
    # collector and the simulators. A runner already waited for is no longer listed.
    for pid in "${line_runs[@]}" "$line_collect_pid" "${line_pids[@]}"; do
        [[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${line_runs[@]}" "$line_collect_pid" "${line_pids[@]}"; do
        [[ -n $pid ]] && wait "$pid" 2>/dev/null
    done
    if [[ -n $line_pg_data && -f $line_pg_data/postmaster.pid ]]; then
        line_as_server "$line_pg_ctl" -D "$line_pg_data" -m fast -w -t 60 stop >/dev/null 2>&1 ||
            line_as_server "$line_pg_ctl" -D "$line_pg_data" -m immediate -w stop >/dev/null 2>&1
    fi
    [[ -n $line_tmp_home ]] && rm -rf "$line_tmp_home"
    return 0
}

line_pids=()
line_runs=()
line_collect_pid=
line_pg_data=
line_pg_ctl=
line_server_user=()
line_server_home=
line_tmp_home=
