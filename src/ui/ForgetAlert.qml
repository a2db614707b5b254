pragma ComponentBehavior: Bound

import QtQuick
import Velumen

// Asks before a paid video job is forgotten.
Alert {
    id: alert

    required property VideoJobs jobs
    // The job the question is about.
    property string jobId

    function openFor(id) {
        jobId = id
        open()
    }

    objectName: "forgetAlert"
    title: "Forget video job?"
    message: "This removes the saved job from the app. Any downloaded original goes to Trash. It does not cancel Google's processing or billing."
    acceptText: "Forget job"
    rejectText: "Cancel"
    destructive: true
    onAccepted: jobs.forget(jobId)
}
