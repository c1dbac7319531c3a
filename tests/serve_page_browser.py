"""The label page of kestrova serve in a real browser: headless Chromium
driven through Selenium. It types a text and waits for the label to show,
then chooses EAN-13 and types a text that it refuses, and waits for the
server's message under the field. It prints what the page offered, one
item a line: the label's URL, the command line, and the refusal.

    serve_page_browser.py BASE_URL
"""
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait


def main():
    base = sys.argv[1]
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        wait = WebDriverWait(driver, 20)
        driver.get(base + "/")
        text = driver.find_element(By.NAME, "text")
        text.send_keys("KESTROVA-42")
        # The picture the script fetched as the text was typed.
        wait.until(lambda d: d.execute_script(
            "const p = document.getElementById('label');"
            "return !p.hidden && p.src.startsWith('blob:') && p.complete && p.naturalWidth > 0 &&"
            " document.getElementById('url').textContent.includes('KESTROVA-42');"))
        url = driver.find_element(By.ID, "url").get_attribute("href")
        command = driver.find_element(By.ID, "command").text
        Select(driver.find_element(By.NAME, "symbology")).select_by_visible_text("ean13")
        text.clear()
        text.send_keys("12AB")
        wait.until(lambda d: d.find_element(By.ID, "message").text != "")
        message = driver.find_element(By.ID, "message").text
        hidden = driver.execute_script("return document.getElementById('label').hidden")
        print("url\t" + url)
        print("command\t" + command)
        print("message\t" + message.replace("\n", "\\n"))
        print("hidden\t" + str(hidden))
    finally:
        driver.quit()


main()
