# The legs of tools/test.sh: pieces of the whole test that need nothing of
# each other, run side by side, each in the background with a log file of its
# own; sourced, never run. After tools/lib.sh:
#   legs_start                        once, before the first leg
#   leg NAME COMMAND [ARG]...         starts COMMAND now, beside the legs already running
#   leg_alone NAME COMMAND [ARG]...   runs COMMAND once every leg beside it has ended, by
#                                     itself (for what takes the whole machine, such as the
#                                     real encoder at real-time priority on every core)
#   legs_finish                       waits for the legs, prints each one's log as it ends,
#                                     runs the lone legs, prints a summary; fails when a
#                                     leg failed
# COMMAND may be a shell function. TACHYRA_LEGS="NAME ..." runs only the legs
# named there (the set-up and the build run all the same).
# Inside a leg, with_own_encoders runs a command that starts encoders where no
# other leg's encoders can be seen.

legs_dir=$build/legs
legs_lock=$legs_dir/encoders.lock
legs_running=()            # process ids
declare -A legs_name=()    # process id -> name
declare -A legs_started=() # name -> seconds since the epoch
declare -A legs_took=()    # name -> seconds
declare -A legs_status=()  # name -> exit status
legs_order=()
legs_alone=()              # names; their commands are in legs_command_<index>
legs_failed=0

# Whether this shell may make PID namespaces (as root, outside a container
# that forbids them).
pid_namespaces() { [ "$(id -u)" -eq 0 ] && unshare -p -f --mount-proc true 2>/dev/null; }

# The programs stop every process named x264 and the tests count their
# children by name, so two legs that start encoders must not see each
# other's: COMMAND runs in a PID namespace of its own, or where there is none
# holding a lock that every leg's encoders take, one leg's at a time.
with_own_encoders() {
    if pid_namespaces; then
        unshare -p -f --mount-proc "$@"
    else
        flock "$legs_lock" "$@"
    fi
}

legs_wanted() {
    [ -z "${TACHYRA_LEGS:-}" ] && return 0
    case " $TACHYRA_LEGS " in *" $1 "*) return 0 ;; esac
    return 1
}

legs_start() {
    rm -rf "$legs_dir"
    mkdir -p "$legs_dir"
    : >"$legs_lock"
    # A leg that is still running when this script ends, by an error or a
    # signal, is stopped with everything it started (each leg is a process
    # group of its own).
    trap legs_stop EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

legs_stop() {
    local pid
    for pid in "${legs_running[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || true
    done
    { wait || true; } 2>/dev/null
    legs_running=()
}

leg() {
    local name=$1
    shift
    legs_wanted "$name" || return 0
    legs_order+=("$name")
    legs_started[$name]=$(date +%s)
    echo "Leg $name started (its log: ${legs_dir#"$top"/}/$name.log)"
    set -m
    "$@" </dev/null >"$legs_dir/$name.log" 2>&1 &
    set +m
    legs_running+=("$!")
    legs_name[$!]=$name
}

leg_alone() {
    local name=$1
    shift
    legs_wanted "$name" || return 0
    local index=${#legs_alone[@]}
    legs_alone+=("$name")
    # The command and its arguments, kept for later.
    eval "legs_command_$index=(\"\$@\")"
}

# Prints the log of the leg that has just ended, under a line with its
# outcome and its time.
legs_ended() {
    local name=$1 status=$2
    legs_took[$name]=$(($(date +%s) - legs_started[$name]))
    legs_status[$name]=$status
    local outcome=passed
    if [ "$status" -ne 0 ]; then
        outcome="FAILED (exit status $status)"
        legs_failed=1
    fi
    echo
    echo "======== leg $name: $outcome after $(legs_time "${legs_took[$name]}") ========"
    cat "$legs_dir/$name.log"
    echo "======== end of leg $name: $outcome ========"
}

legs_time() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

legs_finish() {
    local pid status finished running name index argv
    while [ "${#legs_running[@]}" -gt 0 ]; do
        status=0
        wait -n -p finished "${legs_running[@]}" || status=$?
        running=()
        for pid in "${legs_running[@]}"; do
            [ "$pid" = "$finished" ] || running+=("$pid")
        done
        legs_running=("${running[@]}")
        legs_ended "${legs_name[$finished]}" "$status"
    done
    for index in "${!legs_alone[@]}"; do
        name=${legs_alone[$index]}
        legs_order+=("$name")
        legs_started[$name]=$(date +%s)
        echo "Leg $name started, by itself"
        eval "argv=(\"\${legs_command_$index[@]}\")"
        # In the background as well, so that it runs as the others do (errors
        # end it) and a signal stops it with its children.
        set -m
        "${argv[@]}" </dev/null >"$legs_dir/$name.log" 2>&1 &
        set +m
        legs_running=("$!")
        status=0
        wait "$!" || status=$?
        legs_running=()
        legs_ended "$name" "$status"
    done

    echo
    echo "Legs:"
    for name in "${legs_order[@]}"; do
        if [ "${legs_status[$name]}" -eq 0 ]; then
            printf '  %-12s passed  %s\n' "$name" "$(legs_time "${legs_took[$name]}")"
        else
            printf '  %-12s FAILED  %s  (exit status %s; log: %s)\n' "$name" "$(legs_time "${legs_took[$name]}")" \
                "${legs_status[$name]}" "$legs_dir/$name.log"
        fi
    done
    for name in "${legs_order[@]}"; do
        [ "${legs_status[$name]}" -eq 0 ] && continue
        echo
        echo "The end of leg $name's log (all of it above and in $legs_dir/$name.log):"
        tail -n 40 "$legs_dir/$name.log"
    done
    return "$legs_failed"
}
