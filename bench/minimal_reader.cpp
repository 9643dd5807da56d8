// The floor for a scan: a program that makes exactly the read requests the
// scan makes (128 bytes at a time, to the end) and nothing else.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  char buffer[128];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  close(fd);
  return 0;
}
