#include "resources.h"

#include <QtGlobal>

// The resource compiler's functions live in the global namespace.
static void InitUiResources() {
  Q_INIT_RESOURCE(skitterun_ui);
}

namespace skitterun {

void LoadUiResources() {
  static const bool loaded = (InitUiResources(), true);
  (void)loaded;
}

}  // namespace skitterun
