#!/usr/bin/python3
# A drag source on the X display, as a web browser's link, a file manager's
# file or an editor's selected text is one: a small GTK window whose drag
# offers what the last line on standard input asked for. The test moves the
# pointer and presses the button through XTEST; this program only answers
# the drop target's requests for the data, as such programs do.
#
# Standard input, one JSON object a line:
#   {"link": "http://..."}   text/uri-list, _NETSCAPE_URL and the address as text
#   {"files": ["/path", ...]} text/uri-list of file URIs
#   {"text": "..."}          plain text
# Standard output: "ready X Y WIDTH HEIGHT" (the window's place on the
# screen) once it is shown, "offered" after each input line, and for each
# drag "begin", then "sent TARGET" for each kind of data handed over and
# "end"; "failed" before "end" when no target took the drop.
#
# Usage: drag_source.py X Y (where to put the window)

import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

URI_LIST, NETSCAPE_URL, TEXT = range(3)


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Source:
    def __init__(self, x, y):
        self.offer = {"text": ""}
        self.window = Gtk.Window(title="drag source")
        self.window.set_default_size(160, 120)
        self.window.move(x, y)
        self.box = Gtk.EventBox()
        self.box.add(Gtk.Label(label="drag me"))
        self.window.add(self.box)
        actions = Gdk.DragAction.COPY | Gdk.DragAction.MOVE | Gdk.DragAction.LINK
        self.box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], actions)
        self.box.connect("drag-begin", lambda *_: say("begin"))
        self.box.connect("drag-data-get", self.data_get)
        self.box.connect("drag-failed", self.failed)
        self.box.connect("drag-end", lambda *_: say("end"))
        self.window.connect("map-event", self.mapped)
        self.window.connect("destroy", Gtk.main_quit)
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.read_line)
        self.set_offer(self.offer)
        self.window.show_all()

    def set_offer(self, offer):
        self.offer = offer
        targets = Gtk.TargetList.new([])
        if "link" in offer:
            targets.add(Gdk.Atom.intern("text/uri-list", False), 0, URI_LIST)
            targets.add(Gdk.Atom.intern("_NETSCAPE_URL", False), 0, NETSCAPE_URL)
            targets.add_text_targets(TEXT)
        elif "files" in offer:
            targets.add(Gdk.Atom.intern("text/uri-list", False), 0, URI_LIST)
        else:
            targets.add_text_targets(TEXT)
        self.box.drag_source_set_target_list(targets)

    def data_get(self, _widget, _context, data, info, _time):
        if info == URI_LIST:
            uris = [self.offer["link"]] if "link" in self.offer else [
                GLib.filename_to_uri(path, None) for path in self.offer["files"]]
            data.set_uris(uris)
        elif info == NETSCAPE_URL:
            data.set(data.get_target(), 8, (self.offer["link"] + "\nthe link").encode())
        else:
            data.set_text(self.offer.get("link", self.offer.get("text", "")), -1)
        say("sent " + data.get_target().name())

    def failed(self, _widget, _context, _result):
        say("failed")
        return True  # no animation of the icon flying back

    def mapped(self, *_):
        # The window manager (if any) may have placed it elsewhere.
        _, x, y = self.window.get_window().get_origin()
        alloc = self.window.get_allocation()
        say(f"ready {x} {y} {alloc.width} {alloc.height}")
        return False

    def read_line(self, _fd, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        self.set_offer(json.loads(line))
        say("offered")
        return True


if __name__ == "__main__":
    Source(int(sys.argv[1]), int(sys.argv[2]))
    Gtk.main()
