#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# A shelf of captures converted by the engines of docs/shelf.md, one capture a job, on this
# machine: every output equals that of a plain local drkplay convert, and a rerun after a job was
# killed midway converts the rest only (the outputs already done are left as they are, nothing
# partial is left behind).
#   parallel  GNU parallel with local workers (-j and --sshlogin :)
#   slurm     a Slurm job array on a single-node Slurm with munge, started here with its own
#             configuration under a temporary folder and stopped after (root only: the daemons
#             need it; skipped otherwise)
# Usage: drkplay_shelf_e2e.sh PART DRKPLAY WORKDIR
set -u
part=$1
drkplay=$(realpath "$2")
work=$3
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

# Ends every process that a Slurm of this test started (the daemons, the job steps and the jobs
# carry the marker in their environment) and removes its temporary folder $1.
slurm_stop() {
  local tmp=$1 marker="DRKPLAY_SHELF_SLURM=$1" pids p _
  [ -n "$tmp" ] || return 0
  for sig in TERM KILL; do
    pids=()
    for p in /proc/[0-9]*; do
      [ "${p#/proc/}" = $$ ] && continue
      tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "$marker" && pids+=("${p#/proc/}")
    done
    [ ${#pids[@]} -eq 0 ] && break
    kill -"$sig" "${pids[@]}" 2>/dev/null
    for _ in $(seq 50); do
      local left=0
      for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && left=1; done
      [ $left -eq 0 ] && break
      sleep 0.1
    done
  done
  case "$tmp" in /tmp/drkplay-slurm.*) rm -rf "$tmp" ;; esac
}

if [ "$part" = slurm ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the Slurm daemons (slurmctld, slurmd, munged) need root"
    exit 0
  fi
  for c in munged slurmctld slurmd sbatch squeue sinfo scancel python3; do
    command -v "$c" >/dev/null ||
      { echo "FAIL: $c is missing (scripts/setup.sh installs slurm-wlm and munge)"; exit 1; }
  done
  # A run killed before it could stop its Slurm left the folder's name here.
  [ -f "$work.slurm" ] && slurm_stop "$(cat "$work.slurm")"
  rm -f "$work.slurm"
else
  command -v parallel >/dev/null ||
    { echo "FAIL: GNU parallel is missing (scripts/setup.sh installs it)"; exit 1; }
fi
e2e_begin "$work"

# The shelf: five small captures and a longer one (the one killed), each with sound.
mkdir shelf ref
for i in 1 2 3 4 5; do
  { ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v $((5 + i)) \
      -pix_fmt yuv422p "c$i.y4m" &&
      ffmpeg -nostdin -v error -f lavfi \
        -i "sine=frequency=$((300 + 100 * i)):sample_rate=48000:duration=0.$(((5 + i) * 4))" \
        -ac 2 -c:a pcm_s16le "c$i.wav"; } || { echo "FAIL: ffmpeg cannot make capture $i"; exit 1; }
done
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 250 \
  -pix_fmt yuv422p long.y4m || { echo "FAIL: ffmpeg cannot make the long capture"; exit 1; }
"$drkplay" encode -q c1.y4m --audio c1.wav -o shelf/c1.avi || fail "encode c1"
"$drkplay" encode -q c2.y4m --audio c2.wav -o shelf/c2.avi || fail "encode c2"
"$drkplay" encode -q long.y4m -o shelf/long.avi || fail "encode long"
for i in 3 4 5; do
  "$drkplay" encode -q "c$i.y4m" --audio "c$i.wav" -o "shelf/c$i.avi" || fail "encode c$i"
done
rm -f ./*.y4m ./*.wav
# FFV1 in QuickTime: the same bytes on every run (Matroska files carry a random segment UID).
printf "$PWD/shelf/%s.avi\n" c1 c2 long c3 c4 c5 >list
while read -r f; do
  "$drkplay" convert -q --codec ffv1 "$f" -o "ref/$(basename "$f" .avi).mov" || fail "convert $f"
done <list
[ "$(wc -l <list)" -eq 6 ] || fail "the shelf has $(wc -l <list) captures, wanted 6"

# What a finished run must have left: every output, equal to the local one, and nothing else.
check_archive() {  # DIR WHAT
  local f name
  for f in ref/*.mov; do
    name=$(basename "$f")
    [ -f "$1/$name" ] || { fail "$2: no $name"; continue; }
    cmp -s "$f" "$1/$name" || fail "$2: $name differs from the local run's"
  done
  [ "$(ls -A "$1" | wc -l)" -eq 6 ] || fail "$2: left $(ls -A "$1" | tr '\n' ' ')"
}
# Inode and modification time (to the nanosecond) of every output in $1.
stamps() { (cd "$1" && stat -c '%n %i %.9Y' -- * 2>/dev/null); }

# Waits until a drkplay converting the long capture is writing into $1; sets long_pid.
long_writing() {
  local p _
  for _ in $(seq 3000); do
    for p in $(pgrep -x drkplay); do
      tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline" | grep -qF "$PWD/shelf/long.avi" || continue
      writing_in "$p" "$1" && { long_pid=$p; return 0; }
    done
    sleep 0.01
  done
  return 1
}

# What a killed run must have left: only complete outputs, equal to the local ones, the long one
# not among them. Sets before to their stamps.
check_killed() {  # DIR WHAT
  local f
  for f in "$1"/*; do
    [ -e "$f" ] || continue
    case "$f" in *.mov) ;; *) fail "$2: left $f" ; continue ;; esac
    cmp -s "$f" "ref/$(basename "$f")" || fail "$2: left $(basename "$f") partial or different"
  done
  [ -e "$1/long.mov" ] && fail "$2: the killed job's long.mov is there"
  before=$(stamps "$1")
  [ -n "$before" ] || fail "$2: no output was done before the kill"
}
# After the rerun: everything done, the outputs done before untouched.
check_resumed() {  # DIR WHAT
  local line
  check_archive "$1" "$2"
  while read -r line; do
    grep -qxF "$line" <<<"$(stamps "$1")" || fail "$2: ${line%% *} was written again"
  done <<<"$before"
}

case "$part" in
parallel)
  # The recipe's job: one capture, its output named after it; a capture already done is skipped,
  # -n never overwrites one.
  job() {  # ARCHIVE
    printf '[ -e %q/{/.}.mov ] || %q convert -q -n --threads 1 --codec ffv1 {} -o %q/{/.}.mov' \
      "$PWD/$1" "$drkplay" "$PWD/$1"
  }
  mkdir all
  timeout 60 parallel -j 2 "$(job all)" :::: list ||
    fail "parallel -j 2: status $?"
  check_archive all "parallel -j 2"

  # One job at a time so that the captures after the long one wait; the long one's job is killed
  # midway, parallel goes on with the rest and says one failed.
  mkdir resumed
  timeout 60 parallel -j 1 "$(job resumed)" :::: list >/dev/null 2>&1 &
  run=$!
  if long_writing resumed; then
    kill -TERM "$long_pid"
  else
    fail "parallel: the long capture was never seen converting"
  fi
  wait "$run"
  status=$?
  [ $status -eq 1 ] || fail "parallel after the killed job: status $status, wanted 1 failed job"
  check_killed resumed "parallel, killed"
  # The rerun through the local machine as an ssh login (as the recipe's --sshlogin list).
  timeout 60 parallel --sshlogin 2/: --workdir . "$(job resumed)" :::: list ||
    fail "parallel --sshlogin rerun: status $?"
  check_resumed resumed "parallel rerun"
  ;;
slurm)
  tmp=$(mktemp -d /tmp/drkplay-slurm.XXXXXX) || { echo "FAIL: no temporary folder"; exit 1; }
  echo "$tmp" >"$work.slurm"
  stopped() {
    local status=$? log
    if [ $status -ne 0 ] || [ $failures -ne 0 ]; then
      for log in "$tmp"/log/*.log; do
        echo "== last lines of $log"
        tail -n 15 "$log"
      done
    fi
    slurm_stop "$tmp" && rm -f "$work.slurm"
  }
  trap stopped EXIT
  trap 'exit 1' INT TERM HUP
  export DRKPLAY_SHELF_SLURM=$tmp
  # munged wants its socket's folder open to all and its key readable by root alone.
  chmod 755 "$tmp"
  mkdir -m 755 "$tmp/run"
  mkdir -m 700 "$tmp/key" "$tmp/state" "$tmp/spool"
  mkdir "$tmp/log"
  head -c 1024 /dev/urandom >"$tmp/key/munge.key"
  chmod 400 "$tmp/key/munge.key"
  timeout 20 munged --key-file="$tmp/key/munge.key" --socket="$tmp/run/munge.socket" \
    --pid-file="$tmp/run/munged.pid" --log-file="$tmp/log/munged.log" \
    --seed-file="$tmp/key/munged.seed" ||
    { echo "FAIL: munged does not start: $(tail -3 "$tmp/log/munged.log")"; exit 1; }
  read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
  cat >"$tmp/slurm.conf" <<EOF
ClusterName=drkplay
SlurmctldHost=localhost
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$tmp/run/munge.socket
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/run/slurmctld.pid
SlurmdPidFile=$tmp/run/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SchedulerParameters=sched_min_interval=0,batch_sched_delay=0
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
KillWait=5
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=shelf Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF=$tmp/slurm.conf
  timeout 20 slurmctld -i -f "$SLURM_CONF" ||
    { echo "FAIL: slurmctld does not start: $(tail -3 "$tmp/log/slurmctld.log")"; exit 1; }
  timeout 20 slurmd -f "$SLURM_CONF" -N localhost ||
    { echo "FAIL: slurmd does not start: $(tail -3 "$tmp/log/slurmd.log")"; exit 1; }
  state=
  for _ in $(seq 150); do
    state=$(timeout 5 sinfo -h -n localhost -o %t 2>/dev/null)
    [ "$state" = idle ] && break
    sleep 0.2
  done
  [ "$state" = idle ] || {
    echo "FAIL: the node is '$state', not idle: $(tail -3 "$tmp/log/slurmd.log")"
    exit 1
  }

  # The recipe's task script: the capture on line SLURM_ARRAY_TASK_ID + 1 of the list.
  cat >task.sh <<'EOF'
#!/bin/sh
set -eu
in=$(sed -n "$((SLURM_ARRAY_TASK_ID + 1))p" "$1")
out="$2/$(basename "$in" .avi).mov"
[ -e "$out" ] && exit 0
exec "$3" convert -q -n --threads "${SLURM_CPUS_PER_TASK:-1}" --codec ffv1 "$in" -o "$out"
EOF
  chmod +x task.sh
  mkdir logs
  # Submits the shelf to $1 (array throttle $2) and sets job to its id.
  submit() {
    job=$(timeout 20 sbatch --parsable --array="0-5%$2" -o "$PWD/logs/%A_%a.log" task.sh \
      "$PWD/list" "$PWD/$1" "$drkplay")
    [ -n "$job" ] || { fail "sbatch into $1 refused"; return 1; }
  }
  # Waits until the job $job has left the queue: squeue lists nothing for it, or no longer knows
  # it. A squeue that times out or cannot reach the controller says nothing of the job.
  finished() {
    local said status
    for _ in $(seq 300); do
      status=0
      said=$(timeout 5 squeue -h -j "$job" 2>&1) || status=$?
      if { [ $status -eq 0 ] && [ -z "$said" ]; } || grep -q "Invalid job id" <<<"$said"; then
        return 0
      fi
      sleep 0.2
    done
    fail "job $job still queued after a minute"
    return 1
  }
  failed_tasks() { grep -l . logs/"${job}"_*.log 2>/dev/null | wc -l; }

  mkdir all
  submit all 6 && finished
  check_archive all "sbatch --array"
  [ "$(failed_tasks)" -eq 0 ] || fail "tasks said: $(cat logs/"${job}"_*.log)"

  # One task at a time; the whole array cancelled while the long one converts.
  mkdir resumed
  if submit resumed 1; then
    if long_writing resumed; then
      timeout 20 scancel "$job" || fail "scancel $job: status $?"
    else
      fail "slurm: the long capture was never seen converting"
    fi
    finished
    check_killed resumed "scancel"
    submit resumed 2 && finished
    check_resumed resumed "sbatch after scancel"
    [ "$(failed_tasks)" -eq 0 ] || fail "tasks of the rerun said: $(cat logs/"${job}"_*.log)"
  fi
  ;;
*)
  echo "unknown part $part"
  exit 2
  ;;
esac
e2e_end
