#!/usr/bin/env bash
# A one-node Slurm cluster for the tests, in a scratch folder, on the loopback interface:
#   slurm_cluster.sh start SCRATCH   starts munge, a controller and one node, waits until the
#                                    node is idle; prints the path of its slurm.conf (exit 0), or
#                                    why it cannot (exit 77: not root, packages missing)
#   slurm_cluster.sh stop SCRATCH    stops exactly what start started, by the pids it recorded
set -uo pipefail
action=${1:?start or stop}
scratch=${2:?scratch folder}

stop() {
  # slurmd first, then the controller, then munge; each by the pid its start recorded.
  for daemon in slurmd slurmctld munged; do
    pid=$(cat "$scratch/$daemon.pid" 2>/dev/null) || continue
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$scratch/$daemon.pid"
  done
}

if [ "$action" = stop ]; then
  stop
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: a Slurm cluster cannot be started here"
  exit 77
fi
for program in munged slurmctld slurmd sbatch squeue sinfo; do
  command -v "$program" >/dev/null || { echo "no $program (bash scripts/deps --tests installs Slurm and munge)"; exit 77; }
done
[ -r /etc/munge/munge.key ] || { echo "no /etc/munge/munge.key"; exit 77; }

mkdir -p "$scratch/state" "$scratch/spool" "$scratch/log"
host=$(hostname -s)
# Ports of its own (not Slurm's 6817 and 6818): another test's cluster may run beside this one.
free_port() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 20000))
    [ "$port" != "${1:-}" ] && ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && { echo "$port"; return; }
  done
  return 1
}
ctld_port=$(free_port) && slurmd_port=$(free_port "$ctld_port") || { echo "no free port for the cluster"; exit 1; }
conf=$scratch/slurm.conf
cat > "$conf" <<CONF
ClusterName=tests
SlurmctldHost=$host
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$scratch/munge.socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
JobCompType=jobcomp/none
NodeName=$host CPUs=$(nproc) RealMemory=$(awk '/MemTotal/ { print int($2 / 2048) }' /proc/meminfo) State=UNKNOWN
PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
fail() { echo "$1"; stop; exit 1; }
munged --force --socket="$scratch/munge.socket" --pid-file="$scratch/munged.pid" \
  --log-file="$scratch/log/munged.log" --seed-file="$scratch/munged.seed" >/dev/null 2>&1 ||
  fail "munged did not start (see $scratch/log/munged.log)"
export SLURM_CONF=$conf
slurmctld -f "$conf" >/dev/null 2>&1 || fail "slurmctld did not start (see $scratch/log/slurmctld.log)"
slurmd -f "$conf" >/dev/null 2>&1 || fail "slurmd did not start (see $scratch/log/slurmd.log)"
for _ in $(seq 60); do
  state=$(sinfo -h -o %t 2>/dev/null | head -1)
  if [ "$state" = idle ]; then
    echo "$conf"
    exit 0
  fi
  sleep 0.5
done
fail "the node did not become idle within 30 s (state '${state:-none}', logs in $scratch/log)"
