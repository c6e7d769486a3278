"""Where objects are as the module measures them: in the frame of the scene's
camera, so that an object's Z is its distance along the camera's view axis,
the depth Blender's Z pass holds. The camera itself sits at the origin."""

import math

CAMERA_NAME = "Camera"


def frame_rate(scene):
    return scene.render.fps / scene.render.fps_base


def seconds(scene, frame):
    """A frame (fractions too) as the tool times it: (frame - firstFrame) / frameRate."""
    return (frame - scene.frame_start) / frame_rate(scene)


def shutter_frames(scene, frame):
    """The frames (with fractions) at which the shutter opens and closes; the
    frame itself twice without motion blur."""
    if scene.render.engine == "BLENDER_EEVEE":
        eevee = scene.eevee
        on, shutter = eevee.use_motion_blur, eevee.motion_blur_shutter
        position = getattr(eevee, "motion_blur_position", "CENTER")
    else:
        on, shutter = scene.render.use_motion_blur, scene.render.motion_blur_shutter
        cycles = getattr(scene, "cycles", None)
        position = getattr(cycles, "motion_blur_position", "CENTER") if cycles else "CENTER"
    if not on or shutter <= 0.0:
        return frame, frame
    if position == "START":
        return frame, frame + shutter
    if position == "END":
        return frame - shutter, frame
    return frame - shutter / 2.0, frame + shutter / 2.0


def _set_frame(scene, frame):
    whole = math.floor(frame)
    scene.frame_set(int(whole), subframe=frame - whole)


def in_camera_frame(camera_matrix, points):
    """Points in the frame of a camera placed by `camera_matrix` (its scale
    aside): x right, y up, z the distance in front of the camera along its
    view axis."""
    location, rotation, _ = camera_matrix.decompose()
    to_camera = rotation.to_matrix().transposed()
    positions = []
    for point in points:
        p = to_camera @ (point - location)
        positions.append([p.x, p.y, -p.z])
    return positions


def require_camera(scene):
    if scene.camera is None:
        raise ValueError(f'the scene "{scene.name}" has no camera')
    return scene.camera


def positions_at(scene, frame, objects):
    """Each object's position in the camera's frame at `frame`, the scene
    set to that frame (on the main thread only: never during a render job)."""
    _set_frame(scene, frame)
    camera = require_camera(scene)
    return in_camera_frame(camera.matrix_world,
                           [obj.matrix_world.translation for obj in objects])


def shutter_positions(scene, frame, objects):
    """(start, end, positions at start, positions at end) of a frame; the
    scene is left at `frame`."""
    start, end = shutter_frames(scene, frame)
    at_start = positions_at(scene, start, objects)
    at_end = at_start if end == start else positions_at(scene, end, objects)
    _set_frame(scene, frame)
    return start, end, at_start, at_end


def scene_dict(scene, objects, keys, fields):
    """The structure of a scene file: the camera at the origin, and for each
    object its keys ({"time": s} or {"frame": f} with "position")."""
    camera_name = scene.camera.name if scene.camera else CAMERA_NAME
    return {
        "frameRate": frame_rate(scene),
        "firstFrame": scene.frame_start,
        "render": {"fields": bool(fields)},
        "cameras": [{"name": camera_name, "position": [0.0, 0.0, 0.0]}],
        "objects": [{"name": obj.name, "keys": object_keys}
                    for obj, object_keys in zip(objects, keys)],
    }
