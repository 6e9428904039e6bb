// Doubly linked nodes: the rows and cells of the grids and the list and tree nodes stand on them.
//
// A node sits in the child chain of one owner node (`Nodes`) or is free; every node can own a
// chain of its own (`First`, `Last`). Order is the chain order; positions are found by walking.
// A counting owner (TqurLinkNodes) keeps `Count`, changed by each child's own count when the
// child comes or goes; a row list counts its rows.
//
// Lifetime: nodes are made with New<T>(owner) (the attach runs in AfterConstruction, where
// overrides dispatch) and freed through the object protocol (FreeObject): an attached node
// unlinks itself first. A plain TqurNode never frees its children; TqurNodes and its descendants
// free all of theirs in Clear and when they are freed. A node attached to an owner that frees its
// children is held by that owner (release the Owned pointer New answers).
//
// UI thread only (no locks).
#pragma once

#include <cstdint>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Objects.h"
#include "platform/Variant.h"

namespace vantrel {

class TqurNode : public TObject {
 public:
  explicit TqurNode(TqurNode* nodes = nullptr) : FPendingNodes(nodes) {}
  ~TqurNode() override;

  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;

  TqurNode* Nodes() const { return FNodes; }
  // Moves the node to another owner (nullptr: frees it from its owner).
  void SetNodes(TqurNode* value);
  TqurNode* Next() const { return FNext; }
  TqurNode* Prior() const { return FPrior; }
  TqurNode* First() const { return FFirst; }
  TqurNode* Last() const { return FLast; }
  // Plain link setters: each changes one link and nothing else.
  void SetNext(TqurNode* value) { FNext = value; }
  void SetPrior(TqurNode* value) { FPrior = value; }
  void SetFirst(TqurNode* value) { FFirst = value; }
  void SetLast(TqurNode* value) { FLast = value; }
  TqurNode* Head() const { return GetFirstNode(); }
  int32_t Count() const { return GetCount(); }
  int32_t Index() const { return GetIndex(); }

  virtual void AddNode(TqurNode* node);
  virtual void RemoveNode(TqurNode* node);
  virtual void Attach();
  virtual void Detach();
  // The position among the owner's children from 0; -1 without an owner.
  virtual int32_t GetIndex() const;
  virtual int32_t GetCount() const { return 1; }
  virtual TqurNode* GetFirstNode() const { return FFirst; }
  virtual void Init() {}
  virtual void IncCount(int32_t value) { (void)value; }
  virtual void DecCount(int32_t value) { (void)value; }

  // Both only within the same owner; the owner's First and Last follow.
  void MoveAfter(TqurNode* node);
  void MoveBefore(TqurNode* node);
  bool MoveUp();
  bool MoveDown();
  void MoveFirst();
  void MoveLast();

 protected:
  // Links `node` at the end of this node's chain, or takes it out (its own links are left).
  void LinkChild(TqurNode* node);
  void UnlinkChild(TqurNode* node);

 private:
  friend class TqurNodes;
  void Unlink();
  TqurNode* FPendingNodes = nullptr;  // the owner given at construction, attached after it
  TqurNode* FNodes = nullptr;
  TqurNode* FNext = nullptr;
  TqurNode* FPrior = nullptr;
  TqurNode* FFirst = nullptr;
  TqurNode* FLast = nullptr;
};

// A node that owns (frees) its children.
class TqurNodes : public TqurNode {
 public:
  using TqurNode::TqurNode;
  ~TqurNodes() override;
  void BeforeDestruction() noexcept override;
  // Frees every child (each let go of first, so it does not unlink itself).
  virtual void Clear();
  int32_t IndexOf(const TqurNode* node) const;
};

class TqurLinkNodes;

// A node whose owner is a counting list.
class TqurLinkNode : public TqurNode {
 public:
  explicit TqurLinkNode(TqurLinkNodes* nodes = nullptr);
  ~TqurLinkNode() override;
  TqurLinkNodes* Nodes() const;
};

// A node holding one value, read and written through typed accessors.
class TqurValueNode : public TqurLinkNode {
 public:
  using TqurLinkNode::TqurLinkNode;
  ~TqurValueNode() override;
  virtual bool AsBoolean() const = 0;
  virtual Currency AsCurrency() const = 0;
  virtual TDateTime AsDateTime() const = 0;
  virtual double AsDouble() const = 0;
  virtual int32_t AsInteger() const = 0;
  virtual String AsString() const = 0;
  virtual Variant AsVariant() const = 0;
  virtual int32_t AsData() const = 0;
  virtual void SetAsBoolean(bool value) = 0;
  virtual void SetAsCurrency(Currency value) = 0;
  virtual void SetAsDateTime(TDateTime value) = 0;
  virtual void SetAsDouble(double value) = 0;
  virtual void SetAsInteger(int32_t value) = 0;
  virtual void SetAsString(const String& value) = 0;
  virtual void SetAsVariant(const Variant& value) = 0;
  virtual void SetAsData(int32_t value) = 0;
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
};

// A counting owner.
class TqurLinkNodes : public TqurNodes {
 public:
  using TqurNodes::TqurNodes;
  ~TqurLinkNodes() override;
  int32_t GetCount() const override { return FCount; }
  void IncCount(int32_t value) override { FCount += value; }
  void DecCount(int32_t value) override { FCount -= value; }
  void Clear() override;
  // Index steps from First; nullptr when the chain is shorter (or Index is negative).
  TqurNode* GetByIndex(int32_t index) const;
  // A new plain node at the end, held by this list.
  TqurLinkNode* Add();

 private:
  int32_t FCount = 0;
};

class TqurRowNodes;

// A row owning its cells; its ID is its position when it was appended.
class TqurRowNode : public TqurLinkNodes {
 public:
  explicit TqurRowNode(TqurRowNodes* nodes = nullptr);
  ~TqurRowNode() override;
  int32_t ID() const { return FID; }
  void Attach() override;
  TqurRowNode* Next() const;
  TqurRowNode* Prior() const;
  TqurRowNodes* Nodes() const;

 private:
  int32_t FID = 0;
};

// The list of rows; Count is the number of rows, whatever cells they hold.
class TqurRowNodes : public TqurLinkNodes {
 public:
  using TqurLinkNodes::TqurLinkNodes;
  ~TqurRowNodes() override;
  TqurRowNode* First() const;
  TqurRowNode* Last() const;
  void AddNode(TqurNode* node) override;
  void RemoveNode(TqurNode* node) override;
  // A new empty row at the end, held by this list.
  TqurRowNode* Add();
};

}  // namespace vantrel
