#include "reader/ssh_handles.h"

bool sshLibraryReady() {
  static const bool ready = ssh_init() == SSH_OK;
  return ready;
}
