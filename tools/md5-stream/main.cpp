// velmarond-md5 FILE...: the digest of each file by TMD5Stream, in md5sum's output form, so that the
// benchmark can set the verification's MD5 side by side with md5sum.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "writer/MD5Stream.h"

int main(int argc, char** argv) {
  constexpr std::size_t PieceBytes = 1 << 20;
  auto buffer = std::make_unique<std::uint8_t[]>(PieceBytes);
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(argv[i]);
      status = 1;
      continue;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    velmarond::writer::TMD5Stream stream;
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.get(), PieceBytes)) > 0) stream.Write(buffer.get(), static_cast<std::size_t>(got));
    ::close(fd);
    if (got < 0) {
      std::perror(argv[i]);
      status = 1;
      continue;
    }
    std::string digest = stream.FinishText();
    for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::printf("%s  %s\n", digest.c_str(), argv[i]);
  }
  return status;
}
