/* Which MMC commands the kernel's SG_IO command filter lets through for the calling user: each operation
 * code goes out once, with every length field zero (no data moves), on DEVICE opened read/write as a
 * burning program opens it. Prints "refused: HH HH ..." (EPERM from the kernel, the drive never saw
 * it) and "passed: ..." (the drive answered, whatever it said).  usage: sg_filter_probe DEVICE */
#include <errno.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static const unsigned char opcodes[] = {
    0x00, 0x03, 0x12, 0x1A, 0x1B, 0x1E, 0x23, 0x25, 0x28, 0x2A, 0x2B, 0x35, 0x3B, 0x3C, 0x42, 0x43,
    0x46, 0x4A, 0x51, 0x52, 0x53, 0x54, 0x55, 0x5A, 0x5B, 0x5C, 0x5D, 0xA1, 0xA3, 0xA4, 0xA7, 0xA8,
    0xAA, 0xAC, 0xAD, 0xB6, 0xB9, 0xBB, 0xBD, 0xBE, 0xBF, 0x04,
};

static int cdb_length(unsigned char opcode) {
  switch (opcode >> 5) {
    case 0: return 6;
    case 5: return 12;
    default: return 10;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  char refused[512] = "", passed[512] = "";
  for (size_t i = 0; i < sizeof opcodes; ++i) {
    unsigned char cdb[12] = {opcodes[i]};
    unsigned char sense[32];
    sg_io_hdr_t header;
    memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    header.dxfer_direction = SG_DXFER_NONE;
    header.cmd_len = (unsigned char)cdb_length(opcodes[i]);
    header.cmdp = cdb;
    header.mx_sb_len = sizeof sense;
    header.sbp = sense;
    header.timeout = 20000;
    char code[4];
    snprintf(code, sizeof code, "%02X ", opcodes[i]);
    if (ioctl(fd, SG_IO, &header) < 0) {
      if (errno != EPERM) fprintf(stderr, "%02X: %s\n", opcodes[i], strerror(errno));
      strcat(errno == EPERM ? refused : passed, code);
    } else {
      strcat(passed, code);
    }
  }
  printf("refused: %s\npassed: %s\n", refused, passed);
  close(fd);
  return 0;
}
