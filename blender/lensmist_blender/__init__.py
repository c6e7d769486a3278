"""Lensmist for Blender: every rendered frame also goes through the Lensmist
depth-of-field filter, with the module's own pixels (the lensmist Python
module), and a range can be exported for `lensmist render` and `lensmist farm`.
"""

bl_info = {
    "name": "Lensmist",
    "author": "Lensmist",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "Properties > Render > Lensmist",
    "description": "The Lensmist depth-of-field filter on every rendered frame",
    "category": "Render",
}

if "bpy" in locals():
    import importlib
    for _name in ("python_module", "camera_frame", "properties", "filter_frames", "export",
                  "panel"):
        if _name in locals():
            importlib.reload(locals()[_name])

import bpy

from . import camera_frame, export, filter_frames, panel, properties, python_module

_classes = (
    properties.LensmistPreferences,
    properties.LensmistSettings,
    export.LENSMIST_OT_export,
    panel.RENDER_PT_lensmist,
)


def _export_menu(self, context):
    self.layout.operator(export.LENSMIST_OT_export.bl_idname, text="Export for lensmist")


def register():
    for cls in _classes:
        bpy.utils.register_class(cls)
    bpy.types.Scene.lensmist = bpy.props.PointerProperty(type=properties.LensmistSettings)
    bpy.types.TOPBAR_MT_file_export.append(_export_menu)
    filter_frames.register()


def unregister():
    filter_frames.unregister()
    bpy.types.TOPBAR_MT_file_export.remove(_export_menu)
    del bpy.types.Scene.lensmist
    for cls in reversed(_classes):
        bpy.utils.unregister_class(cls)
