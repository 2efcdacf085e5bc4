#!/usr/bin/python3
# Reads a slide show back from the office itself, through its scripting
# bridge: prints {"running": bool, "slide": index} for the presentation FILE
# loaded in the office listening on PIPE (slide -1 when no show runs).
import json
import sys

import uno


def main():
    pipe, path = sys.argv[1], sys.argv[2]
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
    desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
    url = uno.systemPathToFileUrl(path)
    components = desktop.Components.createEnumeration()
    while components.hasMoreElements():
        doc = components.nextElement()
        if doc.URL != url:
            continue
        presentation = doc.Presentation
        running = presentation.isRunning()
        controller = presentation.Controller if running else None
        print(json.dumps({"running": running,
                          "slide": controller.getCurrentSlideIndex() if controller else -1}))
        return 0
    print(json.dumps({"running": False, "slide": -1, "loaded": False}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
