"""The time of day and the weather of each quarter: the level root's
Environment (the sun, the sky and fog colours, the lamps and lit windows).

Morning in the old town (a low sun from the east, a warm haze), noon on the
harbour, late afternoon in midtown (the sun low in the west, long shadows),
dusk downtown (a red sky, the lamps and the windows lit). Two levels have
rain: a dark grey sky, a close fog, no sun to cast shadows, and the window
draws the rain falling.
"""
import math

# The glow of a lit window and of a lamp's head (their light at night).
WINDOW_GLOW = [0.85, 0.6, 0.32]
LAMP_GLOW = [1.0, 0.86, 0.55]


def towards(yaw, down):
    """The way the sun's light travels: `yaw` degrees from north (clockwise, to the east)
    the way it goes, `down` degrees below the horizon."""
    y, d = math.radians(yaw), math.radians(down)
    return [round(math.sin(y) * math.cos(d), 3), round(-math.sin(d), 3), round(math.cos(y) * math.cos(d), 3)]


TIMES = {
    # A low sun from the east-south-east: the light goes west-north-west.
    "morning": {"sun_direction": towards(-70, 28), "sun_color": [1.0, 0.86, 0.7], "ambient": [0.4, 0.41, 0.48],
                "sky_zenith": [0.36, 0.56, 0.85], "sky_horizon": [0.95, 0.84, 0.74], "fog_start": 45, "fog_end": 330,
                "shadow_distance": 90, "lights": 0},
    "noon": {"sun_direction": towards(20, 68), "sun_color": [1.05, 1.02, 0.96], "ambient": [0.4, 0.44, 0.52],
             "sky_zenith": [0.16, 0.4, 0.82], "sky_horizon": [0.68, 0.8, 0.94], "fog_start": 80, "fog_end": 460,
             "shadow_distance": 90, "lights": 0},
    # From the west-south-west, the light goes east-north-east.
    "afternoon": {"sun_direction": towards(70, 24), "sun_color": [1.05, 0.8, 0.55], "ambient": [0.36, 0.35, 0.42],
                  "sky_zenith": [0.24, 0.38, 0.68], "sky_horizon": [0.96, 0.74, 0.54], "fog_start": 60, "fog_end": 380,
                  "shadow_distance": 90, "lights": 0},
    "dusk": {"sun_direction": towards(100, 9), "sun_color": [0.95, 0.5, 0.32], "ambient": [0.24, 0.24, 0.34],
             "sky_zenith": [0.07, 0.09, 0.24], "sky_horizon": [0.78, 0.42, 0.34], "fog_start": 40, "fog_end": 300,
             "shadow_distance": 70, "lights": 1},
    # Overcast and wet: the light from all the sky, the street lamps on.
    # Rain falls in the air round the camera.
    "rain": {"sun_direction": towards(30, 60), "sun_color": [0.36, 0.38, 0.42], "ambient": [0.4, 0.42, 0.47],
             "sky_zenith": [0.24, 0.26, 0.3], "sky_horizon": [0.42, 0.44, 0.48], "fog_start": 10, "fog_end": 170,
             "shadow_distance": 0, "lights": 0.7, "rain": 1.0},
}

QUARTER_TIME = {"old town": "morning", "harbour mix": "noon", "midtown": "afternoon", "downtown": "dusk"}
RAIN = {9, 15}


def time_of(n, quarter):
    return "rain" if n in RAIN else QUARTER_TIME[quarter]


def environment(n, quarter):
    """The Environment component of level n's root."""
    return {"type": "Environment", "fields": dict(TIMES[time_of(n, quarter)])}
