/* libquillet_ffi.so is the static quillet_ffi library linked whole; this
 * unit only gives the target a source of its own. The C header must compile
 * as plain C, which this checks on every build. */
#include "quillet_ffi.h"
