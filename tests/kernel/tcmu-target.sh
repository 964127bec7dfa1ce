# Sourced by guest scripts (busybox sh, as root): makes a virtual recorder folder a SCSI drive of the
# guest's kernel. A user backstore of the kernel's SCSI target (target_core_user) is answered by
# "velmarond-cli vrec-tcmu", and the loopback fabric (tcm_loop) presents it to the kernel's own SCSI
# stack, which scans it and binds sr and sg. The nodes then get the group and mode a desktop gives them.
#
#   tcmu_attach FOLDER LOG   serve FOLDER; sets SERVER (its pid); returns when /dev/sr0 exists
#   tcmu_handover / tcmu_takeback   let "vrec insert" change the medium while the drive stays attached
#   tcmu_stop                the server saves the folder and ends
target=/sys/kernel/config/target
backstore=$target/core/user_0/vrec0
fabric=$target/loopback/naa.5001405000000001/tpgt_1

tcmu_attach() {
  mount -t configfs configfs /sys/kernel/config 2>/dev/null
  mkdir -p "$backstore" || return 1
  echo "dev_config=velmarond/$1" > "$backstore/control" || return 1
  echo "hw_block_size=2048" > "$backstore/control"
  echo 1 > "$backstore/enable" || { echo "TCMU: the kernel refused to enable the user backstore"; return 1; }
  velmarond-cli vrec-tcmu "$1" --log "$2" > /tmp/server.out 2>&1 &
  SERVER=$!
  n=0
  while ! grep -q '^serving' /tmp/server.out && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
  cat /tmp/server.out
  mkdir -p "$fabric/lun/lun_0" || return 1
  echo naa.5001405000000002 > "$fabric/nexus" || { echo "TCMU: the loopback fabric refused its nexus"; return 1; }
  ln -s "$backstore" "$fabric/lun/lun_0/vrec0" || { echo "TCMU: the loopback fabric refused the LUN"; return 1; }
  n=0
  while { [ ! -e /dev/sr0 ] || [ ! -e /dev/sg0 ]; } && [ $n -lt 300 ]; do sleep 0.1; n=$((n + 1)); done
  [ -e /dev/sr0 ] || { echo "TCMU: no /dev/sr0 after 30 s"; cat /sys/class/scsi_device/*/device/type 2>/dev/null; return 1; }
  chgrp cdrom /dev/sr0 /dev/sg0 && chmod 0660 /dev/sr0 /dev/sg0
  echo "TCMU: /dev/sr0 after $((n / 10)) s, SCSI $(ls /sys/class/scsi_device/), type $(cat /sys/class/scsi_device/*/device/type)"
}

tcmu_handover() {
  kill -HUP "$SERVER"
  n=0
  while ! grep -q '^handed over' /tmp/server.out && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
}

tcmu_takeback() {
  kill -HUP "$SERVER"
  n=0
  while ! grep -q '^serving .* again' /tmp/server.out && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
}

tcmu_stop() {
  kill -TERM "$SERVER"
  wait "$SERVER"
  echo "TCMU: server ended rc=$?"
}
