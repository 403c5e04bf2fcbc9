// Inside pc/front: the headless front end. It draws nothing; the local
// message lines go to standard error as UTF-8 lines when echo is on.
#pragma once

namespace pc {

void HeadlessStart(bool echo);
// Whether the headless front end echoes: always, except when a port is
// wired to stdio and standard error is the same open file as standard
// output (the caller's line).
bool HeadlessEchoes(bool portOnStdio, int outFd, int errFd);

}  // namespace pc
