/* The residual the kernel reports for one READ DVD STRUCTURE (physical format, 4096 bytes asked),
 * asked with a plain SG_IO of our own, so the guest test can tell what the kernel says apart from
 * what velmarond-cli makes of it.  usage: sg_residual_probe DEVICE */
#include <fcntl.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  unsigned char cdb[12] = {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0};
  static unsigned char data[4096];
  unsigned char sense[32];
  sg_io_hdr_t header;
  memset(&header, 0, sizeof header);
  header.interface_id = 'S';
  header.dxfer_direction = SG_DXFER_FROM_DEV;
  header.cmd_len = sizeof cdb;
  header.cmdp = cdb;
  header.dxfer_len = sizeof data;
  header.dxferp = data;
  header.mx_sb_len = sizeof sense;
  header.sbp = sense;
  header.timeout = 20000;
  if (ioctl(fd, SG_IO, &header) < 0) {
    perror("SG_IO");
    return 1;
  }
  printf("kernel residual: %d (status %d, host %d, driver %d)\n", header.resid, header.status, header.host_status,
         header.driver_status);
  close(fd);
  return 0;
}
