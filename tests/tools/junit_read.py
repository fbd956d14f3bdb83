"""Reads a JUnit XML file with junitparser (a third-party reader, as CI servers read it)
and prints what it understood, one line each: the suite, then every case."""
import sys

from junitparser import Failure, JUnitXml, Skipped

xml = JUnitXml.fromfile(sys.argv[1])
for suite in xml:
    print(f"suite {suite.name}|tests={suite.tests}|failures={suite.failures}|skipped={suite.skipped}|"
          f"time={suite.time}|timestamp={suite.timestamp}")
    for case in suite:
        outcome = "passed"
        message = ""
        text = ""
        for result in case.result:
            if isinstance(result, Failure):
                outcome, message, text = "failed", result.message, result.text or ""
            elif isinstance(result, Skipped):
                outcome, message = "skipped", result.message
        text = text.replace("\n", "\\n")  # one line per case
        print(f"case {case.classname}|{case.name}|line={case._elem.get('line')}|{outcome}|{message}|{text}")
