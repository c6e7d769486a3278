"""The add-on's settings: per scene (scene.lensmist) and in the preferences."""

import bpy


def _turn_on_depth(settings, context):
    if settings.enabled:
        for layer in context.scene.view_layers:
            layer.use_pass_z = True


class LensmistPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    python_folder: bpy.props.StringProperty(
        name="Python module folder",
        description="The folder holding the lensmist Python module, when Blender's Python "
                    "does not find it by itself",
        subtype="DIR_PATH")

    def draw(self, context):
        self.layout.prop(self, "python_folder")


class LensmistSettings(bpy.types.PropertyGroup):
    enabled: bpy.props.BoolProperty(
        name="Enabled", default=False, update=_turn_on_depth,
        description="Filter every rendered frame with Lensmist (turns on the Z pass)")
    # Names, as the host keeps them: a focus object renamed or deleted is no
    # longer found, and the module's default depth applies.
    near_object: bpy.props.StringProperty(
        name="Near focus object",
        description="The object whose depth is the near end of the sharp range")
    far_object: bpy.props.StringProperty(
        name="Far focus object",
        description="The object whose depth is the far end of the sharp range")
    focus_area: bpy.props.FloatProperty(
        name="Depth of focus area", default=0.0, min=0.0, soft_max=100.0,
        description="The depth over which the blur grows from nothing to its full amount")
    blur: bpy.props.IntProperty(
        name="Amount of blur", default=3, min=0, max=10,
        description="The largest box radius, in pixels")
    fields: bpy.props.BoolProperty(
        name="Fields", default=False,
        description="Filter each field of the frame on its own (boxes keep to their field)")
    engine: bpy.props.EnumProperty(
        name="Engine", default="direct",
        items=[("direct", "Direct", "The module's rule without the module, on every core"),
               ("module", "Module", "The loaded module through the host's protocol")])
    keep_passes: bpy.props.BoolProperty(
        name="Keep passes", default=False,
        description="Keep each frame's Combined and Depth passes as a multi-layer OpenEXR "
                    "file beside the render output, for lensmist render")
    last_message: bpy.props.StringProperty(
        name="Last frame", description="What happened to the last frame rendered")
