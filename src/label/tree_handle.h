// The RAII owner of a label tree, beside the owners of files and blocks.
#ifndef VORNEX_LABEL_TREE_HANDLE_H
#define VORNEX_LABEL_TREE_HANDLE_H

#include <memory>

#include "common/handles.h"
#include "label/tev.h"

namespace vornex {

struct TreeFreer {
  void operator()(TEVTREE* t) const noexcept { TevFreeTree(t); }
};
using TreeHandle = std::unique_ptr<TEVTREE, TreeFreer>;

}  // namespace vornex

#endif  // VORNEX_LABEL_TREE_HANDLE_H
