"""Every rendered frame through the filter: the Z pass turned on before the
render, then the Combined and Depth passes saved as a multi-layer OpenEXR
file, read back by the tool's readers, filtered with the focus objects'
depths at the frame's shutter times, shown as the image "Lensmist Result"
and, when the frame is written (animations), written beside it.

The render handlers run on the render job's thread, where the scene must not
be changed: the focus objects' positions are taken as the render evaluates
them, from its own depsgraph at every time it evaluates (the frame, and the
shutter's start and end for motion blur)."""

import os
import tempfile
import warnings

import bpy
import numpy as np
from bpy.app.handlers import persistent

from . import camera_frame, python_module

RESULT_IMAGE = "Lensmist Result"

# The last frame's result, until the frame is written.
_pending = {}

# By scene: the times the render evaluated, each with the focus objects'
# positions in the camera's frame (by name).
_evaluated = {}


def preferences_folder():
    addon = bpy.context.preferences.addons.get(__package__)
    return addon.preferences.python_folder if addon else ""


def lensmist():
    return python_module.load(bpy.path.abspath(preferences_folder()))


def output_stem(scene, frame):
    """The frame's file without its extension; for a movie, which is one file
    for every frame, the movie's name with the frame's number."""
    path = bpy.path.abspath(scene.render.frame_path(frame=frame))
    stem, _ = os.path.splitext(path)
    if scene.render.is_movie_format:
        stem += f"-{frame:04d}"
    return stem


def result_path(scene, frame):
    """Beside the frame Blender writes: NAME-lensmist.png."""
    return output_stem(scene, frame) + "-lensmist.png"


def passes_path(scene, frame):
    """Beside the frame Blender writes: NAME-passes.exr."""
    return output_stem(scene, frame) + "-passes.exr"


def save_passes(scene, path):
    """The render's passes as Blender writes a multi-layer OpenEXR file
    (ViewLayer.Combined.R/G/B/A, ViewLayer.Depth.Z), in full float."""
    image = bpy.data.images["Render Result"]
    settings = scene.render.image_settings
    kept = (settings.file_format, settings.color_depth, settings.exr_codec)
    try:
        settings.file_format = "OPEN_EXR_MULTILAYER"
        settings.color_depth = "32"
        settings.exr_codec = "ZIP"
        image.save_render(path, scene=scene)
    finally:
        settings.file_format, settings.color_depth, settings.exr_codec = kept


def focus_objects(scene, settings):
    """The objects the focus names find in the scene (by exact name; the
    module matches them again by its own rule)."""
    found = []
    for name in (settings.near_object, settings.far_object):
        obj = scene.objects.get(name) if name else None
        if obj is not None and obj not in found:
            found.append(obj)
    return found


def time_key(frame):
    return round(frame, 4)


def positions_when(scene, frame, objects):
    """The objects' positions in the camera's frame at `frame`, as the render
    evaluated them. Without such a time (a still render evaluates no frame
    change): in the background, where the render runs on the main thread,
    those of the scene set to that time; else those of the scene as it stands,
    since the render job's thread must not change it."""
    times = _evaluated.get(scene.name, {})
    known = times.get(time_key(frame))
    if known is not None and all(obj.name in known for obj in objects):
        return [known[obj.name] for obj in objects]
    if bpy.app.background:
        current = scene.frame_current
        positions = camera_frame.positions_at(scene, frame, objects)
        scene.frame_set(current)
        return positions
    camera = camera_frame.require_camera(scene)
    return camera_frame.in_camera_frame(camera.matrix_world,
                                        [obj.matrix_world.translation for obj in objects])


def filter_passes(scene, frame, path, module):
    """The filtered frame from the passes file, at the frame's shutter times."""
    settings = scene.lensmist
    objects = focus_objects(scene, settings)
    start, end = camera_frame.shutter_frames(scene, frame)
    at_start = positions_when(scene, start, objects)
    at_end = at_start if end == start else positions_when(scene, end, objects)
    start_time = camera_frame.seconds(scene, start)
    end_time = camera_frame.seconds(scene, end)
    if end_time == start_time:
        keys = [[{"time": start_time, "position": a}] for a in at_start]
    else:
        keys = [[{"time": start_time, "position": a}, {"time": end_time, "position": b}]
                for a, b in zip(at_start, at_end)]
    description = camera_frame.scene_dict(scene, objects, keys, settings.fields)
    color = module.read_image(path)
    depth = module.read_depth(path)
    return module.render(color, depth, scene=description,
                         near=settings.near_object or None, far=settings.far_object or None,
                         time=(start_time, end_time), focus_area=settings.focus_area,
                         blur=settings.blur, fields=settings.fields, engine=settings.engine)


def show(result):
    """The result as the image "Lensmist Result" (8-bit sRGB, rows bottom up)."""
    height, width = result.shape[:2]
    image = bpy.data.images.get(RESULT_IMAGE)
    if image is None or image.is_float:
        if image is not None:
            bpy.data.images.remove(image)
        image = bpy.data.images.new(RESULT_IMAGE, width, height, alpha=True)
    elif tuple(image.size) != (width, height):
        image.scale(width, height)
    image.colorspace_settings.name = "sRGB"
    image.alpha_mode = "STRAIGHT"
    pixels = np.ascontiguousarray(result[::-1], dtype=np.float32).ravel() / 255.0
    image.pixels.foreach_set(pixels)
    image.update()
    return image


def report(scene, text):
    scene.lensmist.last_message = text
    print("Lensmist: " + text)


@persistent
def frame_evaluated(scene, depsgraph=None):
    """Called at every time the render evaluates the scene (and at every frame
    change outside it): records the focus objects where the render has them."""
    if depsgraph is None or depsgraph.mode != "RENDER" or not scene.lensmist.enabled:
        return
    camera = scene.camera
    if camera is None:
        return
    objects = focus_objects(scene, scene.lensmist)
    points = [obj.evaluated_get(depsgraph).matrix_world.translation.copy() for obj in objects]
    positions = camera_frame.in_camera_frame(camera.evaluated_get(depsgraph).matrix_world, points)
    times = _evaluated.setdefault(scene.name, {})
    times[time_key(scene.frame_current_final)] = {
        obj.name: position for obj, position in zip(objects, positions)}


@persistent
def before_render(scene, *_):
    if scene.lensmist.enabled:
        for layer in scene.view_layers:
            layer.use_pass_z = True


@persistent
def after_render(scene, *_):
    settings = scene.lensmist
    _pending.pop(scene.name, None)
    if not settings.enabled:
        return
    frame = scene.frame_current
    try:
        module = lensmist()
        if settings.keep_passes:
            path = passes_path(scene, frame)
            save_passes(scene, path)
            temporary = None
        else:
            handle, temporary = tempfile.mkstemp(prefix="lensmist-", suffix=".exr")
            os.close(handle)
            path = temporary
            save_passes(scene, path)
        try:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                result = filter_passes(scene, frame, path, module)
        finally:
            if temporary:
                os.remove(temporary)
        for warning in caught:
            print(f"Lensmist: warning: frame {frame}: {warning.message}")
        show(result)
        _pending[scene.name] = (frame, result, module)
        report(scene, f"frame {frame} filtered ({settings.engine} engine)")
    except Exception as error:  # the render goes on; the message says why
        report(scene, f"frame {frame} not filtered: {error}")
    finally:
        _evaluated.pop(scene.name, None)


@persistent
def after_write(scene, *_):
    pending = _pending.pop(scene.name, None)
    if pending is None or pending[0] != scene.frame_current:
        return
    frame, result, module = pending
    path = result_path(scene, frame)
    try:
        module.write_image(path, result)
        report(scene, f"frame {frame} filtered, wrote {path}")
    except Exception as error:
        report(scene, f"frame {frame} filtered, not written: {error}")


_HANDLERS = ((bpy.app.handlers.frame_change_post, frame_evaluated),
             (bpy.app.handlers.render_pre, before_render),
             (bpy.app.handlers.render_post, after_render),
             (bpy.app.handlers.render_write, after_write))


def register():
    for handlers, function in _HANDLERS:
        if function not in handlers:
            handlers.append(function)


def unregister():
    for handlers, function in _HANDLERS:
        if function in handlers:
            handlers.remove(function)
