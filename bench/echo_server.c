/* The key-latency benchmark's reference: the least a program can do with a
 * caller's key, in C. It dials the benchmark's caller on 127.0.0.1 (as a
 * door wired connect: does), without send delay, and sends back every byte
 * as it arrives, until the caller hangs up.
 *
 *   echo_server PORT
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct sockaddr_in addr = {0};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons((unsigned short)atoi(argv[1]));
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0 || connect(s, (struct sockaddr*)&addr, sizeof addr) != 0) return 1;
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char buf[4096];
  for (;;) {
    ssize_t n = read(s, buf, sizeof buf);
    if (n <= 0) return 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(s, buf + done, (size_t)(n - done));
      if (w <= 0) return 1;
      done += w;
    }
  }
}
