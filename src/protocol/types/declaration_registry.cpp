#include "protocol/types/declaration_registry.hpp"

#include <atomic>

namespace zelvoft::declared {
namespace {

// Constant-initialised, so it is null before any static initialiser of any unit runs.
constinit std::atomic<DeclarationNode*> head{nullptr};

}  // namespace

void register_declaration(DeclarationNode& node) {
    DeclarationNode* expected = head.load(std::memory_order_acquire);
    do {
        node.next = expected;
    } while (!head.compare_exchange_weak(expected, &node, std::memory_order_release, std::memory_order_acquire));
}

const DeclarationNode* declaration_list_head() { return head.load(std::memory_order_acquire); }

}  // namespace zelvoft::declared
