#!/usr/bin/python3
# The slide companion's hands on the office suite: drives the one hidden
# Impress process that SlideHand started, through the office's scripting
# bridge on its private pipe. SlideHand writes one JSON request per line on
# standard input and reads one JSON answer per line on standard output:
#   {"op": "open", "file": path}      -> {"ok": bool, "slides": count}
#   {"op": "show", "slide": index}    -> {"ok": bool}  start (or move) the show
#   {"op": "goto", "slide": index}    -> {"ok": bool}  move the running show
#   {"op": "poll"}                    -> {"running": bool, "slide": index}
#   {"op": "export", "pdf": path}     -> {"ok": bool}  the open document as PDF
# An answer with "lost" says the office no longer answers at all. Slides are
# counted from 0, as the slide images are numbered. When standard input ends
# (SlideHand has gone, however it ended) the office is ended too and its
# temporary folder removed.
import json
import os
import shutil
import signal
import sys
import time

import uno
from com.sun.star.beans import PropertyValue

CONNECT_SECONDS = 120
# com.sun.star.document.MacroExecMode.NEVER_EXECUTE, UpdateDocMode.NO_UPDATE
NEVER_EXECUTE = 0
NO_UPDATE = 0
CONTROLLER_SECONDS = 10


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


class Impress:
    def __init__(self, pipe):
        self.pipe = pipe
        self.desktop = None
        self.doc = None
        self.window_shown = False  # the document's window was shown for a show

    def connect(self):
        if self.desktop is not None:
            return
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        url = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe
        deadline = time.monotonic() + CONNECT_SECONDS
        while True:
            try:
                context = resolver.resolve(url)
                break
            except Exception:
                # The office is still starting; its pipe appears when it is ready.
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.desktop = context.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", context)

    def lost(self):
        """True when the office itself no longer answers."""
        if self.desktop is None:
            return True
        try:
            self.desktop.getFrames()
            return False
        except Exception:
            return True

    def close_document(self):
        doc, self.doc, self.window_shown = self.doc, None, False
        if doc is not None:
            try:
                doc.close(True)
            except Exception:
                pass

    def open(self, path):
        self.connect()
        self.close_document()
        # Hidden: nothing appears on the teacher's screen until the show
        # starts. A presentation from a phone never runs its macros and never
        # fetches what its links point at.
        doc = self.desktop.loadComponentFromURL(
            uno.systemPathToFileUrl(path), "_blank", 0,
            (prop("Hidden", True), prop("ReadOnly", True),
             prop("MacroExecutionMode", NEVER_EXECUTE), prop("UpdateDocMode", NO_UPDATE)))
        if doc is None or not hasattr(doc, "getPresentation"):
            if doc is not None:
                doc.close(True)
            return {"ok": False, "slides": 0}
        self.doc = doc
        return {"ok": True, "slides": doc.DrawPages.Count}

    def controller(self):
        deadline = time.monotonic() + CONTROLLER_SECONDS
        while True:
            controller = self.doc.Presentation.Controller
            if controller is not None or time.monotonic() > deadline:
                return controller
            time.sleep(0.05)

    def show(self, slide):
        if self.doc is None or not 0 <= slide < self.doc.DrawPages.Count:
            return {"ok": False}
        presentation = self.doc.Presentation
        if presentation.isRunning():
            return self.goto(slide)
        # A show needs a visible document window beneath it; it is hidden
        # again once the show has ended.
        self.doc.CurrentController.Frame.ContainerWindow.setVisible(True)
        self.window_shown = True
        presentation.FirstPage = self.doc.DrawPages.getByIndex(slide).Name
        presentation.start()
        return {"ok": self.controller() is not None}

    def goto(self, slide):
        if self.doc is None or not self.doc.Presentation.isRunning():
            return {"ok": False}
        controller = self.controller()
        if controller is None or not 0 <= slide < controller.getSlideCount():
            return {"ok": False}
        controller.gotoSlideIndex(slide)
        return {"ok": True}

    def poll(self):
        if self.doc is None:
            return {"running": False, "slide": -1}
        presentation = self.doc.Presentation
        if presentation.isRunning():
            controller = presentation.Controller
            return {"running": True,
                    "slide": controller.getCurrentSlideIndex() if controller else -1}
        if self.window_shown:
            # The window shown for the show must not stay on the screen.
            self.doc.CurrentController.Frame.ContainerWindow.setVisible(False)
            self.window_shown = False
        return {"running": False, "slide": -1}

    def export(self, pdf):
        if self.doc is None:
            return {"ok": False}
        self.doc.storeToURL(uno.systemPathToFileUrl(pdf),
                            (prop("FilterName", "impress_pdf_Export"),))
        return {"ok": os.path.isfile(pdf)}


def answer(impress, request):
    op = request.get("op")
    if op == "open":
        return impress.open(str(request["file"]))
    if op == "show":
        return impress.show(int(request["slide"]))
    if op == "goto":
        return impress.goto(int(request["slide"]))
    if op == "poll":
        return impress.poll()
    if op == "export":
        return impress.export(str(request["pdf"]))
    return {"ok": False, "error": "unknown op"}


def end_office(group):
    """Ends the office's process group: politely first, then for good."""
    if group <= 0:
        return
    try:
        os.killpg(group, signal.SIGTERM)
        for _ in range(30):
            time.sleep(0.1)
            os.killpg(group, 0)
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass
    except PermissionError:
        pass


def main():
    if len(sys.argv) != 4:
        print("usage: slidehand-office.py PIPE OFFICE-GROUP OFFICE-TMPDIR", file=sys.stderr)
        return 2
    impress = Impress(sys.argv[1])
    group = int(sys.argv[2])
    office_tmp = sys.argv[3]
    for line in sys.stdin:
        try:
            reply = answer(impress, json.loads(line))
        except Exception as error:  # the office failed or went away: say which
            reply = {"ok": False, "running": False, "error": str(error)}
            if impress.lost():
                # SlideHand ends this office and starts another.
                reply["lost"] = True
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()
    end_office(group)
    # What SlideHand would remove, had it not been killed.
    shutil.rmtree(office_tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
