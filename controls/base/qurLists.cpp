#include "controls/base/qurLists.h"

#include <vector>

#include "platform/Exceptions.h"

namespace vantrel {

// ---- TqurNode ------------------------------------------------------------------------------

TqurNode::~TqurNode() {
  // freed outside the object protocol: unlink all the same
  if (FNodes) FNodes->UnlinkChild(this);
}

void TqurNode::AfterConstruction() {
  TObject::AfterConstruction();
  TqurNode* nodes = FPendingNodes;
  FPendingNodes = nullptr;
  SetNodes(nodes);
  Init();
}

void TqurNode::BeforeDestruction() noexcept {
  if (FNodes) Detach();
  // children this node does not free are let go, so none keeps a link to a freed owner
  for (TqurNode* child = FFirst; child;) {
    TqurNode* next = child->FNext;
    child->FNodes = child->FNext = child->FPrior = nullptr;
    child = next;
  }
  FFirst = FLast = nullptr;
  TObject::BeforeDestruction();
}

void TqurNode::SetNodes(TqurNode* value) {
  if (value == FNodes) return;
  // only a node with children can own `value`: a new node in a deep chain walks nothing
  if (value == this || (FFirst && value))
    for (TqurNode* owner = value; owner; owner = owner->FNodes)
      if (owner == this) throw EInvalidOperation(u"A node cannot be moved under itself");
  if (FNodes) Detach();
  FNodes = value;
  if (FNodes) Attach();
}

void TqurNode::LinkChild(TqurNode* node) {
  node->FPrior = FLast;
  node->FNext = nullptr;
  if (FLast)
    FLast->FNext = node;
  else
    FFirst = node;
  FLast = node;
}

void TqurNode::UnlinkChild(TqurNode* node) {
  if (node == FFirst) {
    FFirst = node->FNext;
    if (FFirst) FFirst->FPrior = nullptr;
  }
  if (node == FLast) {
    FLast = node->FPrior;
    if (FLast) FLast->FNext = nullptr;
  }
  if (node->FPrior) node->FPrior->FNext = node->FNext;
  if (node->FNext) node->FNext->FPrior = node->FPrior;
}

void TqurNode::AddNode(TqurNode* node) {
  LinkChild(node);
  IncCount(node->GetCount());
}

void TqurNode::RemoveNode(TqurNode* node) {
  UnlinkChild(node);
  DecCount(node->GetCount());
}

void TqurNode::Attach() { FNodes->AddNode(this); }

void TqurNode::Detach() {
  FNodes->RemoveNode(this);
  FNodes = FNext = FPrior = nullptr;
}

int32_t TqurNode::GetIndex() const {
  if (!FNodes) return -1;
  int32_t index = 0;
  for (const TqurNode* node = FNodes->FFirst; node; node = node->FNext, ++index)
    if (node == this) return index;
  return -1;
}

void TqurNode::Unlink() {
  FNodes->UnlinkChild(this);
  FNext = FPrior = nullptr;
}

void TqurNode::MoveAfter(TqurNode* node) {
  if (!node || node == this || !FNodes || node->FNodes != FNodes) return;
  Unlink();
  FPrior = node;
  FNext = node->FNext;
  if (FNext)
    FNext->FPrior = this;
  else
    FNodes->FLast = this;
  node->FNext = this;
}

void TqurNode::MoveBefore(TqurNode* node) {
  if (!node || node == this || !FNodes || node->FNodes != FNodes) return;
  Unlink();
  FNext = node;
  FPrior = node->FPrior;
  if (FPrior)
    FPrior->FNext = this;
  else
    FNodes->FFirst = this;
  node->FPrior = this;
}

bool TqurNode::MoveUp() {
  if (!FPrior) return false;
  MoveBefore(FPrior);
  return true;
}

bool TqurNode::MoveDown() {
  if (!FNext) return false;
  MoveAfter(FNext);
  return true;
}

void TqurNode::MoveFirst() {
  if (FNodes && FNodes->FFirst != this) MoveBefore(FNodes->FFirst);
}

void TqurNode::MoveLast() {
  if (FNodes && FNodes->FLast != this) MoveAfter(FNodes->FLast);
}

// ---- TqurNodes -----------------------------------------------------------------------------

TqurNodes::~TqurNodes() = default;

void TqurNodes::BeforeDestruction() noexcept {
  Clear();
  TqurNode::BeforeDestruction();
}

namespace {
// The nodes the outermost Clear of this thread still frees: a Clear run while freeing hands its
// unlinked children to it, so a deep chain frees in a loop, not one stack frame set per level.
thread_local std::vector<TqurNode*>* tPendingFrees = nullptr;
}  // namespace

void TqurNodes::Clear() {
  TqurNode* node = FFirst;
  FFirst = FLast = nullptr;
  std::vector<TqurNode*> pending;
  std::vector<TqurNode*>& queue = tPendingFrees ? *tPendingFrees : pending;
  while (node) {
    TqurNode* next = node->FNext;
    node->FNodes = node->FNext = node->FPrior = nullptr;
    queue.push_back(node);
    node = next;
  }
  if (tPendingFrees) return;
  tPendingFrees = &pending;
  for (size_t i = 0; i < pending.size(); ++i) FreeObject(pending[i]);
  tPendingFrees = nullptr;
}

int32_t TqurNodes::IndexOf(const TqurNode* node) const {
  int32_t index = 0;
  for (const TqurNode* child = First(); child; child = child->Next(), ++index)
    if (child == node) return index;
  return -1;
}

// ---- TqurLinkNode, TqurValueNode, TqurLinkNodes ----------------------------------------------

TqurLinkNode::TqurLinkNode(TqurLinkNodes* nodes) : TqurNode(nodes) {}
TqurLinkNode::~TqurLinkNode() = default;
TqurLinkNodes* TqurLinkNode::Nodes() const { return dynamic_cast<TqurLinkNodes*>(TqurNode::Nodes()); }

TqurValueNode::~TqurValueNode() = default;

TqurLinkNodes::~TqurLinkNodes() = default;

void TqurLinkNodes::Clear() {
  TqurNodes::Clear();
  FCount = 0;
}

TqurNode* TqurLinkNodes::GetByIndex(int32_t index) const {
  if (index < 0) return nullptr;
  TqurNode* node = First();
  for (; node && index > 0; --index) node = node->Next();
  return node;
}

TqurLinkNode* TqurLinkNodes::Add() {
  return New<TqurLinkNode>(this).release();  // held by this list, which frees it
}

// ---- rows ----------------------------------------------------------------------------------

TqurRowNode::TqurRowNode(TqurRowNodes* nodes) : TqurLinkNodes(nodes) {}
TqurRowNode::~TqurRowNode() = default;

void TqurRowNode::Attach() {
  TqurLinkNodes::Attach();
  if (TqurNode::Nodes()) FID = TqurNode::Nodes()->GetCount() - 1;
}

TqurRowNode* TqurRowNode::Next() const { return dynamic_cast<TqurRowNode*>(TqurNode::Next()); }
TqurRowNode* TqurRowNode::Prior() const { return dynamic_cast<TqurRowNode*>(TqurNode::Prior()); }
TqurRowNodes* TqurRowNode::Nodes() const { return dynamic_cast<TqurRowNodes*>(TqurNode::Nodes()); }

TqurRowNodes::~TqurRowNodes() = default;
TqurRowNode* TqurRowNodes::First() const { return dynamic_cast<TqurRowNode*>(TqurNode::First()); }
TqurRowNode* TqurRowNodes::Last() const { return dynamic_cast<TqurRowNode*>(TqurNode::Last()); }

// A row counts one whatever cells it holds, so moving a filled row keeps both counts right.
void TqurRowNodes::AddNode(TqurNode* node) {
  LinkChild(node);
  IncCount(1);
}

void TqurRowNodes::RemoveNode(TqurNode* node) {
  UnlinkChild(node);
  DecCount(1);
}

TqurRowNode* TqurRowNodes::Add() {
  return New<TqurRowNode>(this).release();  // held by this list, which frees it
}

}  // namespace vantrel
