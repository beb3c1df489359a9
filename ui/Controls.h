#pragma once
// Small models of the controls that the program logic reads and changes. The
// desktop windows bind them to widgets; the headless front end just keeps them.
// All of them belong to the UI thread.
#include <functional>
#include <string>
#include <vector>

namespace tachyra {

class ButtonModel {
public:
    explicit ButtonModel(std::string caption = {}, bool enabled = true)
        : caption_(std::move(caption)), enabled_(enabled)
    {
    }
    const std::string& caption() const { return caption_; }
    bool enabled() const { return enabled_; }
    void setCaption(std::string caption)
    {
        caption_ = std::move(caption);
        changed();
    }
    void setEnabled(bool enabled)
    {
        enabled_ = enabled;
        changed();
    }
    void onChange(std::function<void()> f) { listener_ = std::move(f); }

private:
    void changed()
    {
        if (listener_)
            listener_();
    }
    std::string caption_;
    bool enabled_;
    std::function<void()> listener_;
};

// The page control: which page shows.
class PageModel {
public:
    int index() const { return index_; }
    void setIndex(int index)
    {
        index_ = index;
        if (listener_)
            listener_();
    }
    void onChange(std::function<void()> f) { listener_ = std::move(f); }

private:
    int index_ = 0;
    std::function<void()> listener_;
};

// An HTML view's document as an ordered list of lines.
class HtmlLines {
public:
    const std::vector<std::string>& lines() const { return lines_; }
    void clear()
    {
        lines_.clear();
        changed();
    }
    void add(std::string line)
    {
        lines_.push_back(std::move(line));
        changed();
    }
    void assign(const HtmlLines& other)
    {
        lines_ = other.lines_;
        changed();
    }
    void assign(std::vector<std::string> lines)
    {
        lines_ = std::move(lines);
        changed();
    }
    void deleteLast()
    {
        if (!lines_.empty()) {
            lines_.pop_back();
            changed();
        }
    }
    // While an update is open, changes are reported once, when it closes.
    void beginUpdate() { ++updating_; }
    void endUpdate()
    {
        if (--updating_ == 0 && dirty_) {
            dirty_ = false;
            if (listener_)
                listener_();
        }
    }
    void onChange(std::function<void()> f) { listener_ = std::move(f); }

    // The row the view brings into sight: the number of its <table> in the
    // document, 0 for the topmost; -1 leaves the view at the top. A new
    // document keeps the number it was given with it.
    int focusTable() const { return focusTable_; }
    void setFocusTable(int table)
    {
        focusTable_ = table;
        if (focusListener_)
            focusListener_();
    }
    void onFocusChange(std::function<void()> f) { focusListener_ = std::move(f); }

private:
    void changed()
    {
        if (updating_ > 0) {
            dirty_ = true;
            return;
        }
        if (listener_)
            listener_();
    }
    std::vector<std::string> lines_;
    int updating_ = 0;
    bool dirty_ = false;
    int focusTable_ = -1;
    std::function<void()> listener_;
    std::function<void()> focusListener_;
};

} // namespace tachyra
