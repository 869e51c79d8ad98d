// Reading and owning conversion plans in tests.
#ifndef VORNEX_TESTS_SUPPORT_PLANS_H
#define VORNEX_TESTS_SUPPORT_PLANS_H

#include <memory>

#include "convert/convert.h"
#include "label/tev.h"

namespace vornex::test {

// The plan record the node carries (null for a null node or one without a plan).
SDT_node* plan_of(const TEVTREE* node);

// Owns a planned label subtree and releases it, plans included, with RylFreeSDT.
struct PlanFreer {
  void operator()(TEVTREE* t) const noexcept;
};
using PlanHandle = std::unique_ptr<TEVTREE, PlanFreer>;

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_PLANS_H
