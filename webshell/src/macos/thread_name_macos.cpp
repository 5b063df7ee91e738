/*
 * Names the calling thread; macOS's pthread_setname_np takes only a name and always applies to the
 * current thread.
 */
#include <pthread.h>

#include "webshell/thread.h"

namespace webshell {

void set_current_thread_name(const std::string& name) { pthread_setname_np(name.c_str()); }

}  // namespace webshell
