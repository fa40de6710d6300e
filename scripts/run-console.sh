#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console. When no JACK
# server answers, one is started for the console (on the sound card when the
# machine has one, else on JACK's dummy backend) and stopped when it ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --run
"$root/scripts/build.sh"
program="${VELK_BUILD_DIR:-$root/build/main}/console/app/VELK KORVAN Native Preview"
server=${JACK_DEFAULT_SERVER:-default}

jack_answers() {
    [ "$(JACK_NO_START_SERVER=1 jack_wait -s "$server" -c 2>/dev/null)" = running ]
}

jack_pid=""
stop_jack() {
    if [ -n "$jack_pid" ]; then
        kill "$jack_pid" 2>/dev/null || true
        wait "$jack_pid" 2>/dev/null || true
        jack_pid=""
    fi
}
trap stop_jack EXIT

# start_jack <what> <log> <backend arguments...>: true once the server answers.
start_jack() {
    local what=$1 log=$2
    shift 2
    echo "No JACK server answers: starting one on $what (log: $log)."
    jackd -n "$server" "$@" >"$log" 2>&1 &
    jack_pid=$!
    for _ in $(seq 50); do
        jack_answers && return 0
        kill -0 "$jack_pid" 2>/dev/null || break
        sleep 0.2
    done
    stop_jack
    return 1
}

if jack_answers; then
    echo "Using the JACK server that runs (\"$server\")."
else
    logs=$(mktemp -d -t velk-jackd.XXXXXX)
    # The first ALSA card with a playback device.
    card=""
    for pcm in /dev/snd/pcmC*D*p; do
        [ -e "$pcm" ] || continue
        card=${pcm#/dev/snd/pcmC}
        card=${card%%D*}
        break
    done

    started=false
    if [ -n "$card" ]; then
        if start_jack "the sound card hw:$card" "$logs/alsa.log" -d alsa -d "hw:$card" -r 48000 -p 512 -n 2; then
            started=true
        else
            echo "The sound card hw:$card did not start (in use by another program?); see $logs/alsa.log."
        fi
    fi
    if ! $started; then
        if start_jack "JACK's dummy backend: no sound card here, the console runs but nothing is heard" "$logs/dummy.log" \
            -d dummy -r 48000 -p 512 -C 48 -P 48; then
            started=true
        else
            echo "JACK did not start (see $logs/dummy.log): the console starts with audio off."
        fi
    fi
fi

"$program"
