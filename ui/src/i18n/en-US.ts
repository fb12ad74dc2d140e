export default {
  components: {
    footer: 'Managed by your IT Administrators',
    restartInstructions: {
      instruction: 'Please follow these instructions:',
      steps: ['Keep the computer plugged in', 'Ensure the computer is unlocked', 'Save all your work'],
    },
    connectionInstructions: {
      instruction: 'Keep in mind:',
      steps: ['Please make sure you are connected to the internet'],
    },
  },
  views: {
    noUpdates: {
      title: 'Up to Date',
      description: 'Your computer is currently up to date.',
      note: 'Any updates you see here are managed by your IT Administrator.',
      status: 'Your computer is currently up to date.',
    },
    restartRequired: {
      title: 'Restart Required',
      description: 'A software update requires a system restart.',
      restartBy: 'Your computer must restart by',
      restartButton: 'Update and Restart Now',
    },
    restartInitiated: {
      title: 'Preparing for Restart',
      description: 'The system needs to restart to complete the update.',
      status: 'Your computer is preparing to restart.',
    },
    installUpdates: {
      title: 'Install Updates',
      description: 'An update is available and will install while you work.',
      applicationsNote: 'Some applications might close.',
      restartNote: 'No restart is required at this time.',
      installBy: 'Your computer must update by',
      installButton: 'Install Updates',
    },
    installStarted: {
      title: 'Installing Updates',
      description: 'You can safely close this window while updates are installing.',
      restartNote: 'No restart is required at this time.',
      status: 'Your computer is preparing to install updates.',
    },
    somethingFailed: {
      title: 'Something went wrong!',
      description:
        'We\u2019re sorry, something went wrong on our end. Your IT administrator is working on it.',
    },
  },
};
