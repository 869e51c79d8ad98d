// Reading and owning conversion plans in tests.
#include "support/plans.h"

namespace vornex::test {

SDT_node* plan_of(const TEVTREE* node) {
  return node != nullptr ? static_cast<SDT_node*>(node->app_slot1) : nullptr;
}

void PlanFreer::operator()(TEVTREE* t) const noexcept { RylFreeSDT(t); }

}  // namespace vornex::test
