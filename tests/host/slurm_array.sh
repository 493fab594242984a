#!/bin/bash
# The batch's Slurm recipe on a one-machine cluster made in a scratch folder: munged,
# slurmctld and slurmd started there (as root, ports of their own), a job array of
# SHARDS tasks rendering PICS into OUT, then the contact sheet; the daemons stopped by
# their pids at the end, whatever happens.
#   slurm_array.sh PICTORA SCRATCH PICS OUT SHARDS
# Exit 0 when the array ran and the sheet was made; 77 when Slurm or munge is not
# installed or the cluster does not come up within a minute (the caller skips); 1 else.
set -u
pictora=$1 scratch=$2 pics=$3 out=$4 shards=$5
for tool in munged mungekey slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "no $tool"; exit 77; }
done
[ "$(id -u)" = 0 ] || { echo "not root"; exit 77; }

s=$scratch/slurm
mkdir -p "$s/munge" "$s/spool/ctld" "$s/spool/d" "$s/log"
chmod 700 "$s/munge"
pids=()
stop() {
  for f in "$s/slurmd.pid" "$s/slurmctld.pid" "$s/munge/munged.pid"; do
    [ -s "$f" ] && kill "$(cat "$f")" 2>/dev/null
  done
  sleep 0.2
  for f in "$s/slurmd.pid" "$s/slurmctld.pid" "$s/munge/munged.pid"; do
    [ -s "$f" ] && kill -9 "$(cat "$f")" 2>/dev/null
  done
  return 0
}
trap stop EXIT

started=$(date +%s%N)
mungekey --create --keyfile="$s/munge/munge.key" >/dev/null 2>&1 || exit 1
chmod 400 "$s/munge/munge.key"
munged --force --socket="$s/munge/socket" --key-file="$s/munge/munge.key" \
  --log-file="$s/munge/munged.log" --pid-file="$s/munge/munged.pid" \
  --seed-file="$s/munge/seed" || { cat "$s/munge/munged.log"; exit 77; }

host=$(hostname -s)
# Ports of this run's own, so a cluster of the machine (or another test) is not met.
port=$((20000 + $$ % 20000))
cat >"$s/slurm.conf" <<CONF
ClusterName=pictoratest
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$s/munge/socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
StateSaveLocation=$s/spool/ctld
SlurmdSpoolDir=$s/spool/d
SlurmctldPidFile=$s/slurmctld.pid
SlurmdPidFile=$s/slurmd.pid
SlurmctldLogFile=$s/log/slurmctld.log
SlurmdLogFile=$s/log/slurmd.log
ReturnToService=2
NodeName=$host CPUs=4 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$s/slurm.conf
slurmctld -i || { cat "$s/log/slurmctld.log"; exit 77; }
slurmd || { cat "$s/log/slurmd.log"; exit 77; }
for _ in $(seq 600); do
  [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && break
  sleep 0.1
done
if [ "$(sinfo -h -o %T 2>/dev/null)" != idle ]; then
  echo "the cluster did not come up within a minute"
  tail -5 "$s/log/slurmctld.log" "$s/log/slurmd.log"
  exit 77
fi
echo "cluster up in $((($(date +%s%N) - started) / 1000000)) ms"

# The manual's recipe: the shard from the task's id and the array's size.
cat >"$s/render.sbatch" <<JOB
#!/bin/sh
#SBATCH --array=1-$shards
#SBATCH --cpus-per-task=1
#SBATCH --output=$s/log/task-%a.txt
exec "$pictora" --render="$out" --jobs=2 \\
    --shard="\$SLURM_ARRAY_TASK_ID/\$SLURM_ARRAY_TASK_COUNT" "$pics"
JOB
sbatch --wait "$s/render.sbatch" || { tail -5 "$s"/log/*; exit 1; }
"$pictora" --render-index "$out" || exit 1
echo "array done in $((($(date +%s%N) - started) / 1000000)) ms"
