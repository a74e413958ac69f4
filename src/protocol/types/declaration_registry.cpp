#include "protocol/types/declaration_registry.hpp"

namespace zelvoft::declared {
namespace {

// Constant-initialised, so it is empty before any static initialiser of any unit runs.
constinit DeclarationList process_list;

}  // namespace

void DeclarationList::push(DeclarationNode& node) {
    DeclarationNode* expected = head_.load(std::memory_order_acquire);
    do {
        node.next = expected;
    } while (!head_.compare_exchange_weak(expected, &node, std::memory_order_release, std::memory_order_acquire));
}

void register_declaration(DeclarationNode& node) { process_list.push(node); }

const DeclarationNode* declaration_list_head() { return process_list.head(); }

}  // namespace zelvoft::declared
