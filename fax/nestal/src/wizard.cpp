// The product registration wizard is not part of this module yet: the page's button shows nothing,
// as a module without the wizard would.
#include "nestal/src/nestal.h"

namespace nestal {

void run_registration_wizard() {}

}  // namespace nestal
