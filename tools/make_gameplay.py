#!/usr/bin/env python3
"""Writes the play scene and the templates it clones.

assets/scenes/GamePlay.json is the shell every level shares: the interface,
the hero, the cameras, the managers and the per-level tables (kill targets,
coins, the template of each level's district). Each level's district
(tools/city/district.py) is a template of its own,
assets/templates/levels/Level<n>.json, which the level start makes for the
chosen level alone; its waves are numbered from 0 within it. Beside them go
the templates of the repeated pieces (enemy kinds, cars, effects, street
pieces), the props' meshes, and the difficulty table of docs/levels.md.
Run it from the repository root; the output is the same every run.
`--out DIR` writes the same files under DIR instead.
"""
import argparse
import os

import weapons
from city import curve, district, meshes, pieces
from city.scenejson import dump, mat, mesh, obj, part, ref

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEVELS = 25


def figure(skin, shirt, pants, gun=True, aiming=True):
    """A figure of parts, feet at the origin, facing +z."""
    arm_rot = [-80, 0, 0] if aiming else [0, 0, 0]
    arm_y = 1.35 if aiming else 1.05
    arm_z = 0.3 if aiming else 0.0
    parts = [
        part("Head", "Sphere", [0, 1.62, 0], [0.34, 0.34, 0.34], skin),
        part("Body", "Box", [0, 1.15, 0], [0.5, 0.62, 0.28], shirt),
        part("ArmL", "Capsule", [-0.33, arm_y, arm_z], [0.13, 0.3, 0.13], shirt, arm_rot),
        part("ArmR", "Capsule", [0.33, arm_y, arm_z], [0.13, 0.3, 0.13], shirt, arm_rot),
        part("LegL", "Capsule", [-0.13, 0.42, 0], [0.17, 0.42, 0.17], pants),
        part("LegR", "Capsule", [0.13, 0.42, 0], [0.17, 0.42, 0.17], pants),
    ]
    if gun:
        parts.append(part("Gun", "Box", [0.3, 1.32, 0.55], [0.08, 0.12, 0.6], mat([0.12, 0.12, 0.13, 1])))
    return parts


def seated_figure(skin, shirt, pants):
    """A figure sitting on a seat at the origin, facing +z, hands forward on a wheel."""
    return [
        part("Head", "Sphere", [0, 0.86, 0], [0.3, 0.3, 0.3], skin),
        part("Body", "Box", [0, 0.45, 0], [0.46, 0.52, 0.26], shirt),
        part("ArmL", "Capsule", [-0.3, 0.5, 0.2], [0.12, 0.25, 0.12], shirt, [-65, 0, 0]),
        part("ArmR", "Capsule", [0.3, 0.5, 0.2], [0.12, 0.25, 0.12], shirt, [-65, 0, 0]),
        part("LegL", "Capsule", [-0.12, 0.12, 0.3], [0.16, 0.3, 0.16], pants, [90, 0, 0]),
        part("LegR", "Capsule", [0.12, 0.12, 0.3], [0.16, 0.3, 0.16], pants, [90, 0, 0]),
    ]


# Where the files go: the repository (default) or the folder of --out.
OUT = ROOT


def write(path, data):
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(dump(data) + "\n")


# ---------------------------------------------------------------- templates

ENEMY_KINDS = [
    # name, shirt, pants, health, speed, damage, fire rate
    ("EnemyGrunt", [0.75, 0.15, 0.12, 1], [0.2, 0.2, 0.22, 1], 50, 3.5, 5, 1.2),
    ("EnemyRunner", [0.95, 0.55, 0.1, 1], [0.3, 0.25, 0.2, 1], 40, 5.0, 4, 1.5),
    ("EnemyHeavy", [0.35, 0.4, 0.18, 1], [0.25, 0.28, 0.15, 1], 90, 2.5, 9, 1.0),
    ("EnemyRobot", [0.55, 0.6, 0.68, 1], [0.4, 0.42, 0.48, 1], 120, 2.5, 10, 2.0),
]


# How each kind fights fair: the distance it fires from (metres), the seconds it
# takes to react to the hero it has just seen, its weapon's spread (degrees)
# and what the spread gains per metre to the hero and per metre a second he runs.
ENEMY_AIM = {
    # name: (attack_range, reaction_time, spread, spread_per_metre, spread_per_speed)
    "EnemyGrunt": (28, 0.6, 2.5, 0.08, 0.9),
    "EnemyRunner": (22, 0.45, 3.5, 0.1, 1.0),
    "EnemyHeavy": (32, 0.8, 2.0, 0.06, 0.8),
    "EnemyRobot": (36, 0.5, 1.5, 0.05, 0.7),
}


def enemy_template(name, shirt, pants, health, speed, damage, rate):
    attack_range, reaction, spread, per_metre, per_speed = ENEMY_AIM[name]
    skin = mat([0.55, 0.6, 0.65, 1]) if name == "EnemyRobot" else mat([0.85, 0.66, 0.5, 1])
    return {"objects": [obj(name, tag="Enemy", components=[
        {"type": "CharacterController", "fields": {
            "max_health": health, "health": health, "walk_speed": speed * 0.5, "run_speed": speed,
            "on_death": [{"type": "EnemyDead", "method": "EnemyDeadFunc"}]}},
        {"type": "EnemyAI", "fields": {
            "target_tag": "Player", "notice_range": 30, "keep_distance": 9,
            "pass_through_tags": ["Bullet", "Enemy", "person"],
            "attack_range": attack_range, "reaction_time": reaction, "sight_grace": 0.5,
            "spread_per_metre": per_metre, "spread_per_speed": per_speed, "burst": 3, "move_time": 3,
            "cue_sound": "alert", "cue_lead": 0.7, "warning_shots": 2, "off_screen_misses": 2.0,
            "weapon": {"name": "pistol", "fire_rate": rate, "damage": damage, "projectile_speed": 60,
                       "range": 60, "spread": spread, "look": "pistol", "muzzle": ref(name + "/Muzzle"),
                       "projectile": "EnemyBullet", "flash": "MuzzleFlash", "sound": "pistol"}}},
        {"type": "EnemyDead"}, {"type": "WalkCycle"}, {"type": "HitReaction"},
        # The pistol is heard from where the enemy stands.
        {"type": "AudioSource", "fields": {"spatial_blend": 1, "min_distance": 4, "max_distance": 90}},
        {"type": "AudioPause", "fields": {"is_sound": True}}],
        children=figure(skin, mat(shirt), mat(pants)) + [obj("Muzzle", [0.3, 1.32, 0.88])])]}


def car_template(name, body_color, bus):
    length, width, height = (10.0, 2.5, 2.6) if bus else (4.2, 1.8, 0.9)
    wheel_r = 0.5 if bus else 0.36
    axle = length / 2 - (1.6 if bus else 0.85)
    wy = -0.6
    wheels, visuals = [], []
    for wname, x, z, front in [("WheelFL", -width / 2, axle, True), ("WheelFR", width / 2, axle, True),
                               ("WheelRL", -width / 2, -axle, False), ("WheelRR", width / 2, -axle, False)]:
        visuals.append(obj(wname, [x, wy, z], components=[
            {"type": "rotating", "fields": {"xAngle": 8, "is_self": True}}], children=[
            part("Tyre", "Cylinder", [0, 0, 0], [wheel_r * 2, 0.28, wheel_r * 2], mat([0.08, 0.08, 0.08, 1]), [0, 0, 90]),
            part("Hub", "Cylinder", [0, 0, 0], [wheel_r, 0.3, wheel_r], mat([0.7, 0.7, 0.72, 1]), [0, 0, 90])]))
        wheels.append({"visual": ref(name + "/" + wname), "connection": [x, -0.25, z], "radius": wheel_r, "front": front})
    body_y = 0.15 + (height - 0.9) / 2
    # The body's box: the mesh is a unit cube, so the object carries the size.
    shell = obj("Shell", tag="traffic", components=[
        {"type": "BoxCollider", "fields": {"size": [1, 1, 1]}},
        mesh("Box", mat(body_color))],
        scale=[width, height, length])
    cabin_h = 0.6 if not bus else 0.0
    body_children = [shell]
    if not bus:
        body_children.append(part("Cabin", "Box", [0, height / 2 + cabin_h / 2, -0.3], [width * 0.9, cabin_h, length * 0.5],
                                  mat([0.15, 0.2, 0.28, 1])))
    else:
        for i in range(5):
            z = -length / 2 + 1.2 + i * 1.9
            body_children.append(part("Window%d" % i, "Box", [-width / 2 - 0.01, 0.5, z], [0.04, 0.8, 1.5], mat([0.15, 0.2, 0.28, 1])))
            body_children.append(part("WindowR%d" % i, "Box", [width / 2 + 0.01, 0.5, z], [0.04, 0.8, 1.5], mat([0.15, 0.2, 0.28, 1])))
    body_children.append(part("LightL", "Box", [-width / 2 + 0.3, 0.0, length / 2 + 0.01], [0.35, 0.18, 0.05], mat([1, 0.95, 0.7, 1])))
    body_children.append(part("LightR", "Box", [width / 2 - 0.3, 0.0, length / 2 + 0.01], [0.35, 0.18, 0.05], mat([1, 0.95, 0.7, 1])))
    body = obj("Body", [0, body_y, 0], children=body_children)
    # Shell's shape is the body's; its object sits two levels below the Traffic behaviour.
    children = [body] + visuals
    anim = {"type": "Animator", "fields": {"states": [{"name": "play", "length": 1.0}]}}
    children.append(obj("Door", [-width / 2 - 0.02, body_y, 0.3], components=[anim, mesh("Box", mat([c * 0.8 for c in body_color[:3]] + [1]))],
                        scale=[0.05, 0.7, 1.1]))
    # The hero at the wheel, seated inside the cabin.
    children.append(obj("Driver", [-0.4, body_y - 0.05, -0.2], active=False, components=[anim],
                        children=seated_figure(mat([0.85, 0.66, 0.5, 1]), "HeroShirt", "HeroPants")))
    children.append(obj("ExitPoint", [-width / 2 - 1.4, -0.65, 0], active=False, components=[
        anim, {"type": "autodisable", "fields": {"is_exit_player": True, "wait_time": 1.0}}]))
    fields = {"destroyeffect": "Wreck", "range": 14 if not bus else 10, "is_buss": bus,
              "rotate_objects": [ref(name + "/" + w["visual"]["ref"].split("/")[1]) for w in wheels],
              "door": ref(name + "/Door"), "entery_person": ref(name + "/Driver"), "exit_person": ref(name + "/ExitPoint")}
    if bus:
        fields["entery_person"] = None
    comps = [
        {"type": "RigidBody", "fields": {"mass": 4000 if bus else 900, "is_kinematic": True, "use_gravity": False}},
        {"type": "BoxCollider", "fields": {"size": [width, height, length], "center": [0, body_y, 0]}},
        {"type": "BoxCollider", "fields": {"is_trigger": True, "size": [width + 3.0, 2.5, length + 2.0], "center": [0, 0.4, 0]}},
        {"type": "AudioSource", "fields": {"clip": "car_engine", "loop": True, "volume": 0.5}},
        {"type": "PathFollower", "fields": {"closed": True, "speed": 5 if bus else 7}},
        {"type": "VehicleController", "enabled": False, "fields": {
            "max_engine_force": 3200, "max_brake": 150, "max_steer": 32,
            "engine_sounds": [ref(name)], "wheels": wheels}},
        {"type": "Traffic", "fields": fields},
        # Waits at the red lights of the crossings on its way.
        {"type": "SignalStop", "fields": {"gap": length + 2.5}},
    ]
    return {"objects": [obj(name, components=comps, children=children)]}


def civilian_template(name, shirt, pants, female):
    return {"objects": [obj(name, tag="person", components=[
        {"type": "CapsuleCollider", "fields": {"radius": 0.35, "height": 1.8, "center": [0, 0.9, 0]}},
        {"type": "PathFollower", "fields": {"closed": True, "speed": 1.3}},
        {"type": "persondestroy", "fields": {"blood": "Blood", "death": "Corpse", "is_famle": female}},
        {"type": "WalkCycle", "fields": {"stride": 1.1}},
        # Gunfire near sends them running; calm again, they walk back to their way.
        {"type": "Flee", "fields": {"radius": 18, "speed": 4.5, "time": 4}}],
        children=figure(mat([0.8, 0.62, 0.48, 1]), mat(shirt), mat(pants), gun=False, aiming=False))]}


def bullet_template(name, color, trail_color, shot_clip, width, trail_time):
    """A shot's look: a streak along its flight (+z) and its tracer trail; the strike's knock is heard where it lands."""
    return {"objects": [obj(name, tag="Bullet", components=[
        {"type": "AudioSource", "fields": {"spatial_blend": 1, "min_distance": 5, "max_distance": 80}},
        mesh("Sphere", mat(color)),
        {"type": "ProjectileScript", "fields": {"hitPrefab": "HitSpark", "shotSFX": shot_clip, "hitSFX": "hit",
                                                "trails": [ref(name + "/Trail")]}}],
        scale=[0.07, 0.07, 0.6],
        children=[obj("Trail", components=[{"type": "Trail", "fields": {
            "time": trail_time, "start_width": width, "end_width": 0, "start_color": trail_color,
            "end_color": [trail_color[0], trail_color[1] * 0.7, 0.15, 0], "destroy_when_faded": True}}])])]}


def muzzle_flash_template():
    """A few frames of fire at the muzzle: a bright core and sparks along the shot (the root's +z)."""
    def burst(name, count, lifetime, speed, size, start, end, angle):
        # Particles leave along the system's +y: turned onto the root's +z.
        return obj(name, rotation=[90, 0, 0], components=[{"type": "ParticleSystem", "fields": {
            "duration": 0.1, "looping": False, "start_lifetime": lifetime, "start_speed": speed, "start_size": size,
            "start_color": start, "end_color": end, "rate_over_time": 0, "bursts": [{"time": 0, "count": count}],
            "shape_angle": angle, "seed": 7}}])
    return {"objects": [obj("MuzzleFlash", children=[
        burst("Core", 3, [0.06, 0.08], [0.5, 2.5], [0.45, 0.7], [1, 0.95, 0.7, 1], [1, 0.55, 0.15, 0.4], 10),
        burst("Sparks", 6, [0.05, 0.09], [5, 10], [0.08, 0.16], [1, 0.85, 0.4, 1], [1, 0.4, 0.1, 0], 14)])]}


def wreck_template():
    """What a blown-up vehicle leaves where it stood: a fireball of its size, a burnt-out hulk that
    burns and smokes, wheels and panels thrown off, and the blast heard from there."""
    def particles(name, pos, fields):
        f = {"duration": 1.0, "looping": False, "rate_over_time": 0}
        f.update(fields)
        return obj(name, pos, components=[{"type": "ParticleSystem", "fields": f}])
    burnt = [0.1, 0.09, 0.08, 1]
    parts = [obj("Hulk", [0, -0.35, 0], scale=[2.3, 0.75, 2.3], components=[
                 {"type": "RigidBody", "fields": {"mass": 900}}, {"type": "BoxCollider"}, mesh("Box", mat(burnt))]),
             obj("Roof", [0.1, 0.32, -0.1], [0, 12, 0], scale=[1.5, 0.45, 1.4], components=[
                 {"type": "RigidBody", "fields": {"mass": 300}}, {"type": "BoxCollider"}, mesh("Box", mat([0.14, 0.12, 0.1, 1]))])]
    # Apart at the start: nothing overlaps before the blast throws it.
    for i, (p, s, c) in enumerate([([1.45, -0.4, 1.0], [0.3, 0.7, 0.7], [0.06, 0.06, 0.06, 1]),
                                   ([-1.45, -0.4, -1.0], [0.3, 0.7, 0.7], [0.06, 0.06, 0.06, 1]),
                                   ([-0.8, 0.66, 1.2], [1.1, 0.08, 0.9], [0.3, 0.12, 0.08, 1]),
                                   ([0.9, 0.66, -1.2], [0.9, 0.08, 1.0], [0.3, 0.12, 0.08, 1])]):
        parts.append(obj("Piece%d" % i, p, scale=s, components=[
            {"type": "RigidBody", "fields": {"mass": 40}}, {"type": "BoxCollider"}, mesh("Box", mat(c))]))
    return {"objects": [obj("Wreck", components=[
        {"type": "RobotDeadbodyBlast", "fields": {"destroy_now": True, "destroy_time": 12, "force": 5000, "radius": 6}},
        {"type": "AudioSource", "fields": {"clip": "explosion", "play_on_awake": True, "spatial_blend": 1,
                                           "min_distance": 8, "max_distance": 150}},
        {"type": "AudioPause", "fields": {"is_sound": True}}],
        children=parts + [
            particles("Fireball", [0, 0.6, 0], {"start_lifetime": [0.5, 1.1], "start_speed": [2, 6], "start_size": [1.6, 3.2],
                                                 "size_over_life": [0.8, 1.6], "gravity_modifier": -0.3,
                                                 "start_color": [1, 0.8, 0.35, 1], "end_color": [0.7, 0.15, 0.03, 0],
                                                 "bursts": [{"time": 0, "count": 45}], "shape_angle": 80, "shape_radius": 1.3}),
            particles("Embers", [0, 0.6, 0], {"start_lifetime": [0.8, 1.6], "start_speed": [6, 13], "start_size": [0.1, 0.22],
                                               "gravity_modifier": 1, "start_color": [1, 0.75, 0.3, 1], "end_color": [1, 0.3, 0.05, 0],
                                               "bursts": [{"time": 0, "count": 30}], "shape_angle": 70}),
            particles("Fire", [0, 0.3, 0], {"looping": True, "rate_over_time": 28, "start_lifetime": [0.5, 0.9],
                                             "start_speed": [1, 2.5], "start_size": [0.6, 1.3], "size_over_life": [1, 0.4],
                                             "gravity_modifier": -0.2, "start_color": [1, 0.65, 0.2, 0.9],
                                             "end_color": [0.85, 0.15, 0.02, 0], "shape_angle": 15, "shape_radius": 0.9}),
            particles("Smoke", [0, 1.2, 0], {"looping": True, "rate_over_time": 9, "start_lifetime": [2.5, 4],
                                              "start_speed": [1.5, 2.8], "start_size": [1.2, 2.0], "size_over_life": [0.8, 2.6],
                                              "start_color": [0.1, 0.09, 0.08, 0.75], "end_color": [0.3, 0.3, 0.3, 0],
                                              "shape_angle": 12, "shape_radius": 0.6})])]}


def templates():
    out = {}
    for kind in ENEMY_KINDS:
        out[kind[0]] = enemy_template(*kind)
    out["Car"] = car_template("Car", [0.15, 0.35, 0.8, 1], False)
    out["CarRed"] = car_template("CarRed", [0.8, 0.12, 0.1, 1], False)
    out["Bus"] = car_template("Bus", [0.95, 0.75, 0.1, 1], True)
    out["CivilianMan"] = civilian_template("CivilianMan", [0.2, 0.5, 0.3, 1], [0.2, 0.2, 0.35, 1], False)
    out["CivilianWoman"] = civilian_template("CivilianWoman", [0.7, 0.3, 0.6, 1], [0.3, 0.3, 0.3, 1], True)
    out["Blood"] = {"objects": [obj("Blood", components=[
        {"type": "ParticleSystem", "fields": {"duration": 0.4, "looping": False, "start_lifetime": [0.4, 0.8],
                                              "start_speed": [1, 3], "start_size": [0.08, 0.16], "gravity_modifier": 1,
                                              "start_color": [0.6, 0.02, 0.02, 1], "end_color": [0.4, 0, 0, 0],
                                              "rate_over_time": 0, "bursts": [{"time": 0, "count": 20}]}},
        {"type": "DestroyMe", "fields": {"Destroy_time": 10}}],
        children=[part("Pool", "Cylinder", [0, 0.02, 0], [1.2, 0.01, 1.0], mat([0.45, 0.02, 0.02, 1]))])]}
    out["Corpse"] = {"objects": [obj("Corpse", components=[{"type": "DestroyMe", "fields": {"Destroy_time": 10}}],
                                     children=[obj("Lying", [0, 0.15, 0], [90, 0, 0], children=figure(
                                         mat([0.8, 0.62, 0.48, 1]), mat([0.3, 0.3, 0.35, 1]), mat([0.2, 0.2, 0.25, 1]),
                                         gun=False, aiming=False))])]}
    out["Wreck"] = wreck_template()
    out["Bullet"] = bullet_template("Bullet", [1, 0.9, 0.4, 1], [1, 0.85, 0.4, 1], "shot", 0.06, 0.15)
    # The enemies' shots: redder and longer tracers, seen coming.
    out["EnemyBullet"] = bullet_template("EnemyBullet", [1, 0.45, 0.25, 1], [1, 0.45, 0.2, 1], "pistol", 0.1, 0.25)
    out["MuzzleFlash"] = muzzle_flash_template()
    out["HitSpark"] = {"objects": [obj("HitSpark", components=[
        {"type": "ParticleSystem", "fields": {"duration": 0.5, "looping": False, "start_lifetime": [0.2, 0.4],
                                              "start_speed": [2, 5], "start_size": [0.05, 0.12], "gravity_modifier": 0.5,
                                              "start_color": [1, 0.85, 0.4, 1], "end_color": [1, 0.3, 0.1, 0],
                                              "rate_over_time": 0, "bursts": [{"time": 0, "count": 12}], "shape_angle": 35}}])]}
    # A crate bursts under the hero's shots; its debris glides to rest round where it stood.
    out["BreakableCrate"] = {"objects": [obj("BreakableCrate", components=[
        {"type": "BoxCollider", "fields": {"size": [1, 1, 1]}},
        {"type": "RigidBody", "fields": {"mass": 20}},
        mesh("Box", mat([0.62, 0.44, 0.24, 1], "checker")),
        {"type": "meshbreaker"},
        {"type": "Breakable", "fields": {"debris": "CrateDebris"}}])]}
    planks = []
    for i, (x, z, turn) in enumerate([(0.9, 0.3, 20), (-0.7, 0.8, 75), (-0.5, -0.9, 140), (0.6, -0.7, 100)]):
        planks.append(obj("Rest%d" % i, [x, -0.45, z], [0, turn, 0]))
        planks.append(obj("Plank%d" % i, [0, 0, 0], [0, turn, 0], [0.9, 0.08, 0.22], components=[
            mesh("Box", mat([0.55, 0.38, 0.2, 1], "checker")),
            {"type": "TweenFragment", "fields": {"TargetPos": ref("CrateDebris/Rest%d" % i), "LerpTime": 0.6 + 0.1 * i}}]))
    out["CrateDebris"] = {"objects": [obj("CrateDebris", components=[{"type": "DestroyMe", "fields": {"Destroy_time": 8}}],
                                          children=planks)]}
    out["WaveVolume"] = {"objects": [obj("WaveVolume", components=[
        {"type": "BoxCollider", "fields": {"is_trigger": True, "size": [10, 4, 4], "center": [0, 2, 0]}},
        {"type": "activeWave"}, {"type": "DrawGimzo", "fields": {"size": 2, "colors": [0, 1, 0, 1]}}])]}
    spawn = [obj("Spawn%d" % i, p) for i, p in enumerate([[-3, 0, 0], [3, 0, 0], [-3, 0, 4], [3, 0, 4]], 1)]
    out["WaveGroup"] = {"objects": [obj("WaveGroup", children=spawn)]}
    out["FailVolume"] = {"objects": [obj("FailVolume", components=[
        {"type": "BoxCollider", "fields": {"is_trigger": True, "size": [1, 1, 1]}}, {"type": "failme"},
        mesh("Box", mat([0.1, 0.3, 0.55, 1]))])]}
    out.update(pieces.templates())
    # The victory dancer turns where the hero stood with its own camera, which
    # turns with it (the hero's camera is off with the rest of the on-foot set):
    # the city wheels slowly round the dancer under the complete panel.
    out["Dancer"] = {"objects": [obj("Dancer", components=[
        {"type": "DestroyMe", "fields": {"Destroy_time": 30.0, "is_dance": True, "helmet1": ref("Dancer/Helmet1"),
                                         "helmet2": ref("Dancer/Helmet2"), "others": [ref("Dancer/Cap"), ref("Dancer/Vest")]}},
        {"type": "rotating", "fields": {"yAngle": 1}}],
        children=figure(mat([0.85, 0.66, 0.5, 1]), "HeroShirt", "HeroPants", gun=False, aiming=True) + [
            obj("DanceCamera", [0, 2.2, 4.2], [14, 180, 0], tag="MainCamera"),
            part("Helmet1", "Sphere", [0, 1.72, 0], [0.38, 0.22, 0.38], mat([0.2, 0.35, 0.2, 1])),
            part("Helmet2", "Sphere", [0, 1.72, 0], [0.38, 0.22, 0.38], mat([0.15, 0.15, 0.18, 1])),
            part("Cap", "Box", [0, 1.8, 0.05], [0.36, 0.08, 0.42], mat([0.8, 0.1, 0.1, 1])),
            part("Vest", "Box", [0, 1.15, 0], [0.54, 0.5, 0.32], mat([0.25, 0.3, 0.2, 1]))])]}
    return out


# ---------------------------------------------------------------- the interface

def rect(amin, amax, pos=(0, 0), size=(0, 0), pivot=None):
    f = {"anchor_min": list(amin), "anchor_max": list(amax), "anchored_position": list(pos), "size_delta": list(size)}
    if pivot:
        f["pivot"] = list(pivot)
    return {"type": "RectTransform", "fields": f}


def text(s, size, color=(1, 1, 1, 1), align=None):
    f = {"text": s, "font_size": size, "color": list(color)}
    if align:
        f["alignment"] = align
    return {"type": "Text", "fields": f}


def image(color):
    return {"type": "Image", "fields": {"color": list(color)}}


def label(s, size, color=(0.1, 0.1, 0.1, 1)):
    return obj("Label", components=[rect((0, 0), (1, 1)), text(s, size, color)])


def button(name, amin, amax, pos, size, caption, bindings, color=(0.95, 0.62, 0.12, 1), font=30, active=None):
    return obj(name, active=active, components=[rect(amin, amax, pos, size), image(color), {"type": "Button", "fields": {"on_click": bindings}}],
               children=[label(caption, font)])


def passive(image_):
    """A drawing over the world that a press goes through (the crosshair, the marks of hits and of being hit):
    a click or a touch on it still fires."""
    image_["fields"]["takes_presses"] = False
    return image_


def device_text(keys, pad, touch):
    """The text names the controls of the device in use: keys and mouse, gamepad, touch."""
    return {"type": "DeviceText", "fields": {"keyboard_mouse": keys, "gamepad": pad, "touch": touch}}


def device_label(s_keys, s_pad, s_touch, size, color=(1, 1, 1, 1), rect_=None, align=None, looked_at=False, backing=None):
    """A text that reads as the device in use says; it starts with the keyboard's words. `looked_at`: presses pass
    through it (a hint over the movement stick's area); `backing`: the opacity of a dark box behind it."""
    t = text(s_keys, size, color, align)
    back = [{"type": "Image", "fields": {"color": [0, 0, 0, backing]}}] if backing else []
    if looked_at:
        t["fields"]["takes_presses"] = False
        for b in back:
            b["fields"]["takes_presses"] = False
    return [rect_ or rect((0, 0), (1, 1))] + back + [t, device_text(s_keys, s_pad, s_touch)]


def keyed_button(name, amin, amax, pos, size, caption, bindings, keys, color, font, active=None):
    """An on-screen button with the key or gamepad button that does the same under its caption (none on touch)."""
    b = button(name, amin, amax, pos, size, caption, bindings, color, font, active)
    b["children"][0]["components"][0] = rect((0, 0.22), (1, 1))
    b["children"].append(obj("Key", components=device_label(keys[0], keys[1], "", 20, (0.1, 0.1, 0.1, 0.85),
                                                              rect((0, 0), (1, 0), (0, 15), (0, 24)))))
    return b


def call(target, type_, method, arg=None):
    b = {"target": ref(target), "type": type_, "method": method}
    if arg is not None:
        b["arg"] = arg
    return b


def panel(name, title, buttons, extra=None, active=False, color=(0, 0, 0, 0.6)):
    kids = [obj("Title", components=[rect((0.5, 0.78), (0.5, 0.78), (0, 0), (900, 90)), text(title, 64)])]
    kids += extra or []
    kids += buttons
    return obj(name, active=active, components=[rect((0, 0), (1, 1)), image(color)], children=kids)


# The controls of each device, as the start panel lists them: (what to press, what it does).
START_CONTROLS = {
    "keyboard_mouse": ("KEYS AND MOUSE", [("W A S D", "WALK, DRIVE"), ("HOLD RIGHT BUTTON", "MOVE THE MOUSE TO AIM"), ("LEFT CLICK", "FIRE"), ("R", "RELOAD"), ("SPACE", "JUMP"),
                                          ("E", "GET IN OR OUT OF A CAR"), ("ESC", "PAUSE")]),
    "gamepad": ("GAMEPAD", [("LEFT STICK", "WALK, STEER"), ("RIGHT STICK", "AIM"), ("RT", "FIRE, ACCELERATE"), ("X", "RELOAD"), ("LT", "BRAKE"),
                            ("A", "JUMP"), ("Y", "GET IN OR OUT OF A CAR"), ("B", "PAUSE")]),
    "touch": ("TOUCH", [("LEFT SIDE", "DRAG TO WALK"), ("RIGHT SIDE", "DRAG TO AIM"), ("FIRE BUTTON", "SHOOT"), ("RELOAD BUTTON", "RELOAD"),
                        ("JUMP BUTTON", "JUMP"), ("CAR BUTTON", "GET IN OR OUT OF A CAR"), ("II BUTTON", "PAUSE")]),
}


def start_controls():
    """The start panel's box of controls: the device's name, then its keys beside what they do."""
    devices = ("keyboard_mouse", "gamepad", "touch")
    title = [START_CONTROLS[d][0] for d in devices]
    keys = ["\n".join(k for k, _ in START_CONTROLS[d][1]) for d in devices]
    acts = ["\n".join(a for _, a in START_CONTROLS[d][1]) for d in devices]
    return obj("Controls", components=[rect((0.5, 0.41), (0.5, 0.41), (0, 0), (760, 260)), image((0, 0, 0, 0.55))], children=[
        obj("Device", components=device_label(*title, 24, (0.75, 0.85, 1, 1), rect((0, 1), (1, 1), (0, -24), (0, 36)))),
        obj("Keys", components=device_label(*keys, 23, (1, 0.82, 0.2, 1), rect((0, 0), (0.42, 1), (0, -18), (0, -36)), "MiddleRight")),
        obj("Actions", components=device_label(*acts, 23, (1, 1, 1, 1), rect((0.47, 0), (1, 1), (0, -18), (0, -36)), "MiddleLeft"))])


def hit_marker():
    """Strokes round the crosshair when the hero's shot strikes: white for a hit, larger and red for a kill."""
    P = "Canvas/IngamePanel/HitMarker/"
    def mark(name, size, color):
        return obj(name, active=False, components=[rect((0.5, 0.5), (0.5, 0.5), (0, 0), (size, size)),
                                                   {"type": "Image", "fields": {"sprite": "hitmarker", "color": list(color),
                                                                               "takes_presses": False}}])
    return obj("HitMarker", components=[
        rect((0.5, 0.5), (0.5, 0.5), (0, 0), (1, 1)),
        {"type": "HitMarker", "fields": {"shooter": ref("Hero"), "hit_mark": ref(P + "Hit"), "kill_mark": ref(P + "Kill"),
                                         "hit_sound": "marker_hit", "kill_sound": "marker_kill"}},
        {"type": "AudioSource", "fields": {"volume": 0.6}}, {"type": "AudioPause", "fields": {"is_sound": True}}],
        children=[mark("Hit", 44, (1, 1, 1, 0.95)), mark("Kill", 64, (1, 0.18, 0.12, 1))])


def damage_indicator():
    """Red arcs round the crosshair toward the shots that hurt the hero (the "damage" picture turned to each, drawn for 120 units at 215)."""
    arcs = [obj("Arc%d" % k, active=False, components=[
        rect((0.5, 0.5), (0.5, 0.5), (0, 0), (120, 120)),
        {"type": "Image", "fields": {"sprite": "damage", "color": [1, 0.1, 0.06, 1], "takes_presses": False}}]) for k in range(4)]
    return obj("DamageIndicator", components=[
        rect((0.5, 0.5), (0.5, 0.5), (0, 0), (1, 1)),
        {"type": "DamageIndicator", "fields": {"hero": ref("Hero"), "radius": 215}}], children=arcs)


def crosshair():
    """The crosshair at the screen centre: four ticks and a dot, each a fill inside a dark outline; its view turns the
    fills red and closes the ticks in over an enemy."""
    X = "Canvas/IngamePanel/Crosshair"
    ticks = [("Up", (6, 14)), ("Right", (14, 6)), ("Down", (6, 14)), ("Left", (14, 6))]

    def mark(name, size):
        return obj(name, components=[rect((0.5, 0.5), (0.5, 0.5), (0, 0), size), passive(image((0, 0, 0, 0.7)))],
                   children=[obj("Fill", components=[rect((0, 0), (1, 1), (0, 0), (-3, -3)), passive(image((1, 1, 1, 0.9)))])])
    return obj("Crosshair", components=[
        rect((0.5, 0.5), (0.5, 0.5), (0, 0), (48, 48)),
        {"type": "CrosshairView", "fields": {"aim": ref("Main Camera"), "ticks": [ref(X + "/" + n) for n, _ in ticks],
                                             "dot": ref(X + "/Dot"), "gap": 15, "enemy_gap": 10}}],
        children=[mark(n, size) for n, size in ticks] + [mark("Dot", (6, 6))])


def ammo_box():
    """Under the health bar: the rounds left in the magazine of the weapon held, its name, and while it
    reloads a bar that fills in the reload's time."""
    A = "Canvas/IngamePanel/AmmoBox/"
    return obj("AmmoBox", components=[
        rect((0, 1), (0, 1), (165, -172), (300, 48)), image((0, 0, 0, 0.45)),
        {"type": "AmmoView", "fields": {"shooter": ref("Hero"), "rounds": ref(A + "Rounds"), "weapon": ref(A + "Weapon"),
                                        "reload": ref(A + "Reload"), "bar": ref(A + "Reload/Fill")}}], children=[
        obj("Rounds", components=[rect((0, 0), (0.5, 1), (10, 0), (-10, 0)), text("0 / 0", 30, align="MiddleLeft")]),
        obj("Weapon", components=[rect((0.5, 0), (1, 1), (-10, 0), (-10, 0)), text("", 22, (1, 0.85, 0.4, 1), align="MiddleRight")]),
        obj("Reload", active=False, components=[rect((0, 0), (1, 0), (0, -16), (0, 26)), image((0.15, 0.15, 0.15, 0.85))], children=[
            obj("Fill", components=[rect((0, 0), (1, 1)), {"type": "Image", "fields": {"color": [0.95, 0.75, 0.2, 1], "fill_method": "Horizontal"}}]),
            obj("Label", components=[rect((0, 0), (1, 1)), text("RELOADING", 18, (1, 1, 1, 0.95))])])])


def interface():
    G = "GameManager"
    H = "Canvas/HUD"
    centre = ((0.5, 0.5), (0.5, 0.5))
    # The top middle (320 x 50 dp, about 680 x 105 units) is the banner's: the
    # kill counter and the health bar sit below it.
    # The way on: over the target in view, else at the screen's edge turned towards it; presses pass through it.
    objective = obj("Objective", components=[rect((0, 0), (1, 1)), {"type": "ObjectiveMarker", "fields": {
        "fight_range": 25, "pointer": ref("Canvas/IngamePanel/Objective/Pointer"), "arrow": ref("Canvas/IngamePanel/Objective/Pointer/Arrow"),
        "distance_text": ref("Canvas/IngamePanel/Objective/Pointer/Distance")}}], children=[
        obj("Pointer", active=False, components=[rect((0.5, 0.5), (0.5, 0.5), (0, 0), (58, 58))], children=[
            obj("Arrow", components=[rect((0, 0), (1, 1)), {"type": "Image", "fields": {
                "sprite": "arrow", "color": [1, 0.82, 0.1, 1], "takes_presses": False}}]),
            obj("Distance", components=[rect((0.5, 0.5), (0.5, 0.5), (0, 46), (112, 38)), {"type": "Image", "fields": {
                "color": [0, 0, 0, 0.5], "takes_presses": False}}, {"type": "Text", "fields": {
                "text": "0 m", "font_size": 30, "color": [1, 0.9, 0.35, 1], "takes_presses": False}}])])])
    ingame = obj("IngamePanel", components=[rect((0, 0), (1, 1))], children=[
        # Behind the rest: the red edge of low health.
        obj("LowHealthEdge", active=False, components=[rect((0, 0), (1, 1))], children=[
            obj("Glow", components=[rect((0, 0), (1, 1)), {"type": "Image", "fields": {"sprite": "vignette", "color": [0.85, 0, 0, 0.9],
                                                                                        "takes_presses": False}}])]),
        damage_indicator(), hit_marker(),
        obj("KillBox", components=[rect((0.5, 1), (0.5, 1), (0, -152), (300, 70)), image((0, 0, 0, 0.45))], children=[
            obj("Kills", components=[rect((0, 0), (0.5, 1)), text("0", 40, align="MiddleRight")]),
            obj("Target", components=[rect((0.5, 0), (1, 1)), text(" / 0", 40, align="MiddleLeft")])]),
        obj("CoinBox", components=[rect((1, 1), (1, 1), (-150, -50), (260, 70)), image((0, 0, 0, 0.45))], children=[
            obj("Coins", components=[rect((0, 0), (1, 1)), text("0", 36, (1, 0.85, 0.2, 1)),
                                     {"type": "show_value", "fields": {"em_value": "Coins"}}]),
            obj("Giving", active=False, components=[rect((0, 0), (1, 1)), text("0", 20)])]),
        keyed_button("PauseButton", (0, 1), (0, 1), (70, -50), (110, 70), "II", [call(H, "ingamegui", "paused_btn_pressed")],
                     ("ESC", "B"), (0.95, 0.62, 0.12, 1), 30),
        obj("HealthBack", components=[rect((0, 1), (0, 1), (165, -125), (300, 28)), image((0.15, 0.15, 0.15, 0.8))], children=[
            obj("Fill", components=[rect((0, 0), (1, 1)), {"type": "Image", "fields": {"color": [0.2, 0.85, 0.3, 1], "fill_method": "Horizontal"}}]),
            obj("Label", components=[rect((0, 0), (1, 1)), text("HEALTH", 20)]),
            obj("Number", components=[rect((1, 0), (1, 1), (55, 0), (90, 0)), text("200", 28, align="MiddleLeft")])]),
        ammo_box(),
        obj("Minimap", components=[rect((1, 1), (1, 1), (-130, -210), (220, 220)), image((0.1, 0.14, 0.12, 0.75)),
                                   {"type": "MinimapView", "fields": {"map": ref("Minimap"), "size": 220,
                                                                      "areas": ref("Canvas/IngamePanel/Minimap/Areas"),
                                                                      "dots": ref("Canvas/IngamePanel/Minimap/Dots"),
                                                                      "objective": ref("Canvas/IngamePanel/Objective"),
                                                                      "objective_dot": ref("Canvas/IngamePanel/Minimap/Objective")}}],
            children=[
                # The district's streets and blocks under the markers.
                obj("Areas", components=[rect((0, 0), (1, 1))], children=[
                    obj("Area%d" % i, active=False, components=[rect((0.5, 0.5), (0.5, 0.5), (0, 0), (0, 0)), image((1, 1, 1, 1))])
                    for i in range(48)]),
                obj("Dots", components=[rect((0, 0), (1, 1))], children=[
                    obj("Dot%d" % i, active=False, components=[rect((0.5, 0.5), (0.5, 0.5), (0, 0), (12, 12)), image((1, 1, 1, 1))])
                    for i in range(16)]),
                # Where the objective marker points, held to the rim when it lies beyond the map.
                obj("Objective", active=False, components=[rect((0.5, 0.5), (0.5, 0.5), (0, 0), (20, 20)), {"type": "Image", "fields": {
                    "sprite": "arrow", "color": [1, 0.82, 0.1, 1], "rotation": 180}}])]),
        # Over the panel's boxes (the touch buttons are drawn after the panel).
        objective, crosshair()])
    controls = obj("Controls", components=[rect((0, 0), (1, 1))], children=[
        # The stick area draws nothing where a finger lands: a graphic there would take the touch.
        obj("StickArea", components=[rect((0, 0), (0.4, 0.6))], children=[
            obj("Hint", components=device_label("W A S D  MOVE", "LEFT STICK  MOVE", "MOVE", 22, (1, 1, 1, 0.85),
                                                rect((0, 0), (0, 0), (130, 26), (240, 34)), looked_at=True, backing=0.4))]),
        keyed_button("FireButton", (1, 0), (1, 0), (-170, 190), (170, 170), "FIRE", [call("Hero", "ThirdPersonShooter", "fire")],
                     ("LEFT CLICK", "RT"), (0.85, 0.2, 0.15, 0.9), 34),
        keyed_button("JumpButton", (1, 0), (1, 0), (-370, 110), (130, 110), "JUMP", [call("Hero", "CharacterController", "jump")],
                     ("SPACE", "A"), (0.3, 0.6, 0.9, 0.9), 28),
        keyed_button("ReloadButton", (1, 0), (1, 0), (-510, 110), (130, 110), "RELOAD", [call("Hero", "ThirdPersonShooter", "reload")],
                     ("R", "X"), (0.55, 0.55, 0.6, 0.9), 22)])
    # Bottom-right, above the fire button and below the minimap at every screen shape.
    car_btn = keyed_button("CarButton", (1, 0), (1, 0), (-130, 345), (200, 90), "CAR", [call(G, "gamestarter", "enable_car_controls")],
                           ("E", "Y"), (0.2, 0.75, 0.35, 1), 34, active=False)
    getout = keyed_button("GetOutButton", (1, 0), (1, 0), (-130, 345), (220, 90), "GET OUT", [call(G, "gamestarter", "thirdperson_btn_pressed")],
                          ("E", "Y"), (0.9, 0.5, 0.2, 1), 32, active=False)
    hint = obj("PickCarPanel", active=False, components=[rect((0.5, 0.3), (0.5, 0.3), (0, 0), (640, 70)), image((0, 0, 0, 0.6))],
               children=[obj("Label", components=device_label("PRESS E TO DRIVE IT", "PRESS Y TO DRIVE IT", "PRESS CAR TO DRIVE IT", 32))])
    start = panel("StartPanel", "CLEAR THE STREETS", [
        button("StartButton", *centre, (0, -245), (320, 100), "START", [call(G, "gamestarter", "start_btn_pressed")], font=44)],
        extra=[obj("Goal", components=[rect((0.5, 0.7), (0.5, 0.7), (0, 0), (1000, 50)), text("KILL THE ENEMIES OF THE WAVES", 34)]),
               obj("Way", components=[rect((0.5, 0.64), (0.5, 0.64), (0, 0), (1000, 40)),
                                      text("THE YELLOW ARROW LEADS TO THE NEXT WAVE", 26, (1, 0.82, 0.2, 1))]),
               start_controls()],
        active=True)
    pause = panel("PausePanel", "PAUSED", [
        button("ResumeButton", *centre, (0, 40), (320, 90), "RESUME", [call(H, "ingamegui", "resume_btn_pressed")]),
        button("RestartButton", *centre, (0, -70), (320, 90), "RESTART", [call(H, "ingamegui", "restart_btn_pressed")]),
        button("HomeButton", *centre, (0, -180), (320, 90), "HOME", [call(H, "ingamegui", "home_btn_pressed")])])
    fail = panel("FailPanel", "LEVEL FAILED", [
        button("RestartButton", *centre, (0, 0), (320, 90), "RESTART", [call(H, "ingamegui", "restart_btn_pressed")]),
        button("HomeButton", *centre, (0, -110), (320, 90), "HOME", [call(H, "ingamegui", "home_btn_pressed")])], color=(0.35, 0, 0, 0.6))
    complete = panel("CompletePanel", "LEVEL COMPLETE", [
        button("NextButton", *centre, (0, -30), (320, 90), "NEXT", [call(H, "ingamegui", "next_btn_pressed")]),
        button("DoubleButton", *centre, (0, -140), (420, 90), "DOUBLE COINS", [call(H, "ingamegui", "doublecoins_pressed")], (0.2, 0.75, 0.35, 1)),
        button("RestartButton", *centre, (-230, -250), (300, 80), "RESTART", [call(H, "ingamegui", "restart_btn_pressed")]),
        button("HomeButton", *centre, (230, -250), (300, 80), "HOME", [call(H, "ingamegui", "home_btn_pressed")])],
        extra=[obj("Earned", components=[rect((0.5, 0.6), (0.5, 0.6), (0, 0), (600, 80)), text("0", 56, (1, 0.85, 0.2, 1))])],
        color=(0, 0.2, 0.05, 0.6))
    double = panel("DoublePanel", "BONUS COINS", [
        button("BackButton", *centre, (0, -120), (320, 90), "BACK", [call(H, "ingamegui", "back_double_coins_pressed")])],
        extra=[obj("Bonus", components=[rect((0.5, 0.55), (0.5, 0.55), (0, 0), (600, 80)), text("0", 56, (1, 0.85, 0.2, 1))])])
    loading = {"template": "LoadingPanel", "name": "LoadingPanel", "active": False, "overrides": {"Loading": {"scen_index": 1}}}
    hud = obj("HUD", components=[{"type": "ingamegui", "fields": {
        "ingame_panel": ref("Canvas/IngamePanel"), "pause_panel": ref("Canvas/PausePanel"), "fail_panel": ref("Canvas/FailPanel"),
        "complete_panel": ref("Canvas/CompletePanel"), "loading_panel": ref("Canvas/LoadingPanel"),
        "double_panel": ref("Canvas/DoublePanel"), "car_btn": ref("Canvas/CarButton"),
        "disable_object": [ref("Canvas/Controls")],
        "total_coins": ref("Canvas/IngamePanel/KillBox/Target"), "giving_coins": ref("Canvas/IngamePanel/CoinBox/Giving"),
        "remaining_coins": ref("Canvas/IngamePanel/KillBox/Kills"), "coins_earn": ref("Canvas/CompletePanel/Earned"),
        "double_txt": ref("Canvas/DoublePanel/Bonus"), "total_coins_win": [n * 100 for n in range(LEVELS + 1)],
        "pick_car_panel": ref("Canvas/PickCarPanel"), "totelenemies": TARGETS,
        # what the back key presses: pause in play, resume while paused
        "pause_button": ref("Canvas/IngamePanel/PauseButton"), "resume_button": ref("Canvas/PausePanel/ResumeButton"),
        # The end of a won level: the controls go, then the victory dance and its music.
        "on_won": [call(G, "gamestarter", "dance_start"), call(G, "gamestarter", "nowstart")]}}])
    return obj("Canvas", layer="UI", components=[
        {"type": "Canvas", "fields": {"render_mode": "ScreenSpaceOverlay", "reference_resolution": [1280, 720]}},
        rect((0, 0), (1, 1))], children=[hud, ingame, controls, car_btn, getout, hint, start, pause, fail, complete, double, loading])


# Seconds between two reinforcements of the current wave.
REINFORCE_EVERY = 25

# The wave manager's enemy kinds: 0 is never cloned, 4 only from level 4 on.
WAVE_ENEMIES = ["EnemyGrunt", "EnemyGrunt", "EnemyRunner", "EnemyHeavy", "EnemyRobot"]

# kill target per level number (level 0, the mission list's, plays level 1's district)
TARGETS = [district.target_of(1)] + [district.target_of(n) for n in range(1, LEVELS + 1)]


def level_template(n):
    """Level n's district as a template of its own, its root named "Level<n>" and carrying the
    LevelDistrict the level start reads: the start point, the victory spot and the wave groups by
    wave number (from 0 within the level). Returns (template, summary)."""
    level, groups, start, summary = district.build(n)
    level.pop("active", None)
    level["components"] = [{"type": "LevelDistrict", "fields": {
        "start_point": ref(start), "victory_spot": ref(level["name"] + "/VictorySpot"),
        "waves": [ref(g) for g in groups]}}] + level.get("components", [])
    return {"objects": [level]}, summary


def hero_gun():
    """The gun in the hero's hands: each weapon's model with its muzzle, shown only while it is the one he holds."""
    models = [obj(w["name"].capitalize(), [0.3, 1.3, 0.52], active=False, components=[
        {"type": "MeshRenderer", "fields": {"mesh": weapons.mesh_name(w), "materials": [
            mat([0.13, 0.13, 0.14, 1]), mat(w["color"])]}}],
        children=[obj("Muzzle", weapons.MUZZLES[w["name"]])]) for w in weapons.WEAPONS]
    return obj("Gun", children=models)


def level_name(n):
    """The template of level n's district (level 0, the mission list's, plays level 1's)."""
    return "levels/Level%d" % (n or 1)


def scene():
    skins = {}
    for w, (tex, tint) in enumerate([("white", [0.2, 0.3, 0.7, 1]), ("checker", [0.3, 0.5, 0.3, 1]),
                                     ("concrete", [0.45, 0.45, 0.5, 1]), ("brick", [0.8, 0.4, 0.3, 1]),
                                     ("grass", [0.4, 0.7, 0.3, 1]), ("asphalt", [0.5, 0.5, 0.55, 1])], 1):
        skins["player%d" % w] = [mat(tint, tex), mat([0.25, 0.25, 0.3, 1], tex)]
    hero = obj("Hero", [0, 0.1, -72], tag="Player", components=[
        {"type": "CharacterController", "fields": {"max_health": 200, "health": 200, "walk_speed": 2.5, "run_speed": 6,
                                                   "on_death": [{"type": "DeadMe", "method": "dead_me"}]}},
        {"type": "ThirdPersonShooter", "fields": {
            "pass_through_tags": ["Bullet", "Player"],
            # The shop's six weapons; the level start takes up the one the player chose.
            "weapons": [weapons.shooter_weapon(w, "Hero/Gun") for w in weapons.WEAPONS],
            # The raised arms and the gun in his hands (its muzzles under it) pitch with the aim about the shoulders.
            "aim_parts": [ref("Hero/ArmL"), ref("Hero/ArmR"), ref("Hero/Gun")]}},
        {"type": "DeadMe"}, {"type": "WalkCycle"},
        {"type": "HitReaction", "fields": {"flinch_angle": 5, "hurt_sound": "hurt"}},
        {"type": "AudioSource"}, {"type": "AudioPause", "fields": {"is_sound": True}}],
        children=figure(mat([0.85, 0.66, 0.5, 1]), "HeroShirt", "HeroPants", gun=False) + [hero_gun()])
    gm = obj("GameManager", components=[
        {"type": "gamestarter", "fields": dict({
            "ingame_panel": ref("Canvas/IngamePanel"), "start_panel": ref("Canvas/StartPanel"),
            "thirdpersoncontroller": [ref("Hero"), ref("Main Camera"), ref("Hero/Gun"), ref("Canvas/Controls")],
            "carscontroller": [ref("CarCamera"), ref("Canvas/GetOutButton")],
            "dance": "Dancer",
            "orignal": ["HeroShirt", "HeroPants"],
            "other_item": [ref("Canvas/PickCarPanel")],
            "shoot_btn": ref("Canvas/Controls/FireButton"), "music": ref("Music"), "win_music": ref("WinMusic"),
            "levels": [level_name(n) for n in range(LEVELS + 1)], "level_holder": ref("Levels")}, **skins)},
        # The waves are the shown district's, handed over by the level start.
        {"type": "WaveManager", "fields": dict({"level_start_Enemies": 3, "enemies": WAVE_ENEMIES},
                                               **curve.wave_manager_fields())},
        # Reinforcements: every REINFORCE_EVERY seconds of play one more enemy joins the current wave.
        {"type": "Animator", "fields": {"states": [{"name": "Reinforce", "length": REINFORCE_EVERY, "loop": True,
                                                    "message_at_end": "wave_random_change"}]}},
        {"type": "GameManger"},
        {"type": "AudioSource"},
        {"type": "interactiveSound", "fields": {"btn_click": "click", "rand_death_sound": ["death1", "death2", "death3"],
                                                "female_death": "female_death", "male": "male_death"}},
        {"type": "ActionButtons", "fields": {"action": "enter_vehicle",
                                             "buttons": [ref("Canvas/CarButton"), ref("Canvas/GetOutButton")]}},
        {"type": "HeroHealth", "fields": {"hero": ref("Hero"), "bar": ref("Canvas/IngamePanel/HealthBack/Fill"),
                                          "number": ref("Canvas/IngamePanel/HealthBack/Number"),
                                          "low_edge": ref("Canvas/IngamePanel/LowHealthEdge")}}])
    objects = [
        obj("Main Camera", [0, 3, -80], tag="MainCamera", components=[
            # Over the right shoulder, the arm's pivot at the head; people walking past do not push it in.
            {"type": "ThirdPersonCamera", "fields": {"target": ref("Hero"), "distance": 3.6, "height": 1.6, "shoulder": 0.75,
                                                     "pass_through_tags": ["Bullet", "Player", "Enemy", "person"]}},
            {"type": "Crosshair"},
            {"type": "AudioSource"}, {"type": "AudioPause", "fields": {"is_sound": True}}]),
        obj("CarCamera", active=False, components=[{"type": "VehicleCamera", "fields": {"distance": 8, "height": 3}}]),
        # Bedrock under every district: whatever goes over an edge comes to rest here (each district has its own ground).
        obj("Ground", [0, -10.5, 0], components=[{"type": "BoxCollider", "fields": {"size": [1200, 1, 1200]}}],
            children=[part("Rock", "Box", [0, 0, 0], [1200, 1, 1200], mat([0.3, 0.28, 0.25, 1], "asphalt", tiling=[150, 150]))]),
        hero,
        obj("Minimap", components=[{"type": "Minimap", "fields": {"target": ref("Hero"), "size": 120, "vehicle_tags": ["traffic"]}}]),
        obj("Music", components=[{"type": "AudioSource", "fields": {"clip": "music", "loop": True, "play_on_awake": True}},
                                 {"type": "AudioPause", "fields": {"is_music": True}}]),
        # Off until the win: the jingle plays when the victory switches it on, not at the level's load.
        obj("WinMusic", active=False, components=[{"type": "AudioSource", "fields": {"clip": "win", "play_on_awake": True}},
                                    {"type": "AudioPause", "fields": {"is_music": True}}]),
        gm,
        obj("Inventory", tag="inventory", children=[{"template": "BreakableCrate", "name": "Crate", "transform": {"position": [3, 0.5, -400]}}]),
        # The chosen level's district is made here at the level's start.
        obj("Levels"),
        interface(),
    ]
    return {"objects": objects}


def main():
    global OUT
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", metavar="DIR", help="write the files under DIR instead of the repository "
                        "(the same relative paths; the check that what is checked in is what the generator writes)")
    args = parser.parse_args()
    if args.out:
        OUT = os.path.abspath(args.out)
    for name, t in templates().items():
        write("assets/templates/%s.json" % name, t)
    for name, m in list(meshes.meshes().items()) + list(weapons.meshes().items()):
        write("assets/meshes/%s.json" % name, m)
    write("assets/materials/HeroShirt.json", {"color": [0.2, 0.3, 0.7, 1], "texture": "white"})
    write("assets/materials/HeroPants.json", {"color": [0.25, 0.25, 0.3, 1], "texture": "white"})
    summaries = []
    for n in range(1, LEVELS + 1):
        template, summary = level_template(n)
        write("assets/templates/%s.json" % level_name(n), template)
        summaries.append(summary)
    write("assets/scenes/GamePlay.json", scene())
    curve.write(ROOT, OUT, summaries, {k[0]: (k[0][len("Enemy"):], k[3], k[5]) for k in ENEMY_KINDS})


if __name__ == "__main__":
    main()
