// Element handles and element handlers: the host's C++ view of an element.
// Every drawn element type has a display handler; its Drop turns an element
// into simpler ones (text into glyph outlines, a dimension into lines and
// text, ...).
#pragma once

#include <host/element.h>

#include <vector>

class DisplayHandler;
class Handler;

// Which drops a DisplayHandler::Drop performs (bits).
class DropGeometry {
  public:
    enum Options : unsigned {
        OPTION_None = 0,
        OPTION_Text = 1,          // text and text nodes to glyph outlines
        OPTION_Dimensions = 2,    // dimensions to their components
        OPTION_Mlines = 4,        // multi-lines to their lines and caps
        OPTION_Complex = 8,       // cells, complex chains and shapes to their components
        OPTION_SharedCells = 16,  // shared cell instances to their definitions' components
    };
    explicit DropGeometry(unsigned options = OPTION_None) : options_(options) {}
    unsigned GetOptions() const { return options_; }
    void SetOptions(unsigned options) { options_ = options; }

  private:
    unsigned options_;
};

// An element (with its components) and the model it belongs to. A handle
// that owns its descriptor frees it when it goes.
class ElementHandle {
  public:
    ElementHandle() = default;
    // Refers to `descr`; owned: the handle frees it. isUnmodified is not used.
    ElementHandle(MSElementDescr* descr, bool owned, bool isUnmodified, DgnModelRefP model = nullptr);
    // Reads the element at `filePos` of `model` (invalid when there is none).
    ElementHandle(ElementFilePos filePos, DgnModelRefP model);
    ~ElementHandle();
    ElementHandle(ElementHandle&& other) noexcept;
    ElementHandle& operator=(ElementHandle&& other) noexcept;
    ElementHandle(const ElementHandle&) = delete;
    ElementHandle& operator=(const ElementHandle&) = delete;

    bool IsValid() const { return descr_ != nullptr; }
    const MSElementDescr* GetElementDescrCP() const { return descr_; }
    const MSElement* GetElementCP() const { return descr_ ? &descr_->el : nullptr; }
    int GetElementType() const { return descr_ ? descr_->el.type : 0; }
    DgnModelRefP GetModelRef() const { return model_; }
    // The handler of the element's type (a plain handler for an invalid handle).
    Handler& GetHandler() const;
    // The display handler, or null when the element is not drawn (shared cell
    // definitions, invalid handles).
    DisplayHandler* GetDisplayHandler() const;

  protected:
    MSElementDescr* descr_ = nullptr;
    bool owned_ = false;
    DgnModelRefP model_ = nullptr;
};

class EditElementHandle : public ElementHandle {
  public:
    using ElementHandle::ElementHandle;
    MSElementDescr* GetElementDescrP() { return descr_; }
    // Hands the descriptor over to the caller (who frees it); the handle becomes invalid.
    MSElementDescr* ExtractElementDescr();
};

// A list of element handles that own their descriptors.
class ElementAgenda {
  public:
    std::size_t GetCount() const { return entries_.size(); }
    bool IsEmpty() const { return entries_.empty(); }
    // Appends an entry that takes `descr` over.
    EditElementHandle& Insert(MSElementDescr* descr, DgnModelRefP model);
    void Empty() { entries_.clear(); }
    EditElementHandle* begin() { return entries_.data(); }
    EditElementHandle* end() { return entries_.data() + entries_.size(); }
    EditElementHandle& operator[](std::size_t i) { return entries_[i]; }

  private:
    std::vector<EditElementHandle> entries_;
};

class Handler {
  public:
    explicit Handler(int elementType) : type_(elementType) {}
    virtual ~Handler() = default;
    int GetElementType() const { return type_; }
    virtual DisplayHandler* GetDisplayHandler() { return nullptr; }

  private:
    int type_;
};

class DisplayHandler : public Handler {
  public:
    using Handler::Handler;
    DisplayHandler* GetDisplayHandler() override { return this; }
    // Drops the element of `eh` into simpler elements appended to `dropGeom`
    // (each entry one descriptor chain, validated for the element's model):
    // - text (OPTION_Text): one entry per glyph that has an outline, a chain
    //   of closed shapes, one per contour, holes flagged ELEMENT_PROPS_HOLE,
    //   in the text's colour, weight, style and level; glyph outlines come
    //   from the text's font through FreeType, curves stroked to 1/200 of the
    //   text height; a text node: the glyphs of every text;
    // - dimensions, multi-lines, shared cells, cells and complex elements
    //   (their options): one entry per component.
    // Returns 0, or MDLERR_BADELEMENT when the options drop nothing of this
    // element (a line, or text without OPTION_Text), MDLERR_BADARG when the
    // font cannot be read.
    virtual StatusInt Drop(const ElementHandle& eh, ElementAgenda& dropGeom, const DropGeometry& geometry);
};
