import QtQuick
import Quillmar

// A number that follows `target` the way a critically damped spring would (no overshoot),
// settling in about `response` seconds. It never passes the target: a rise eases in from below,
// a drop is taken at once, so a bar drawn from it never shows more than the figure beside it.
// Where motion is reduced every change is taken at once and the frames never run.
QtObject {
    id: follower
    property real target: 0
    property real response: 0.5
    property real value: 0
    property real velocity: 0
    readonly property real stiffness: 2 * Math.PI / response

    onTargetChanged: {
        if (target <= value || Theme.reduceMotion) {
            value = target
            velocity = 0
        }
    }

    property FrameAnimation frames: FrameAnimation {
        running: !Theme.reduceMotion && follower.value < follower.target
        onTriggered: {
            const dt = Math.min(frameTime, 0.1)
            const offset = follower.value - follower.target
            const decay = Math.exp(-follower.stiffness * dt)
            const c = follower.velocity + follower.stiffness * offset
            const next = follower.target + (offset + c * dt) * decay
            const speed = (follower.velocity - follower.stiffness * c * dt) * decay
            // Close enough to be seen as there: land on the target exactly.
            if (next >= follower.target - 0.0005) {
                follower.value = follower.target
                follower.velocity = 0
            } else {
                follower.value = next
                follower.velocity = speed
            }
        }
    }
}
