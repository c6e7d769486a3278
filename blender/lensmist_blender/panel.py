"""The Lensmist panel in Render Properties."""

import bpy


class RENDER_PT_lensmist(bpy.types.Panel):
    bl_label = "Lensmist"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "render"
    bl_options = {"DEFAULT_CLOSED"}

    def draw_header(self, context):
        self.layout.prop(context.scene.lensmist, "enabled", text="")

    def draw(self, context):
        scene = context.scene
        settings = scene.lensmist
        layout = self.layout
        layout.use_property_split = True
        layout.active = settings.enabled
        layout.prop_search(settings, "near_object", scene, "objects")
        layout.prop_search(settings, "far_object", scene, "objects")
        layout.prop(settings, "focus_area")
        layout.prop(settings, "blur", slider=True)
        layout.prop(settings, "fields")
        layout.prop(settings, "engine")
        layout.prop(settings, "keep_passes")
        if settings.last_message:
            layout.label(text=settings.last_message)
        layout.operator("lensmist.export", text="Export for lensmist")
